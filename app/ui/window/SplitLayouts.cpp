#include "ui/window/SplitLayouts.h"

#include "state/window/SplitMath.h"

#include <QEvent>
#include <QSplitterHandle>
#include <QTimer>

namespace dozi {

namespace {

// QSplitter keeps moving a divider to itself and its subclasses.
class SplitterAccess : public QSplitter {
public:
    using QSplitter::moveSplitter;
};

int lengthOf(const QSplitter& splitter)
{
    return splitter.orientation() == Qt::Horizontal ? splitter.width() : splitter.height();
}

} // namespace

SplitLayouts& SplitLayouts::of(const std::shared_ptr<SplitLayoutRegistry>& registry)
{
    static std::map<const SplitLayoutRegistry*, SplitLayouts*> sides;
    SplitLayouts*& side = sides[registry.get()];
    if (!side)
        side = new SplitLayouts(registry);
    return *side;
}

SplitLayouts::SplitLayouts(std::shared_ptr<SplitLayoutRegistry> registry, QObject* parent)
    : QObject(parent), registry_(std::move(registry))
{
    registry_->liveFractions = [this](const QString& nameSpace) { return live(nameSpace); };
}

SplitLayouts::~SplitLayouts()
{
    registry_->liveFractions = nullptr;
}

SplitFractions SplitLayouts::ratios(const QSplitter& splitter)
{
    QList<int> handles;
    for (int i = 0; i < splitter.count(); ++i) {
        const QSplitterHandle* handle = splitter.handle(i);
        handles.append(i > 0 && handle && !handle->isHidden() ? splitter.handleWidth() : 0);
    }
    return SplitMath::fractions(splitter.sizes(), handles, lengthOf(splitter));
}

bool SplitLayouts::applyFractions(QSplitter& splitter, const SplitFractions& fractions)
{
    if (!SplitMath::fits(fractions, splitter.count()))
        return false;
    const int length = lengthOf(splitter);
    auto move = &SplitterAccess::moveSplitter;
    for (qsizetype i = 0; i < fractions.size(); ++i) {
        int minimum = 0;
        int maximum = 0;
        splitter.getRange(int(i) + 1, &minimum, &maximum);
        (splitter.*move)(SplitMath::position(fractions[i], length, minimum, maximum), int(i) + 1);
    }
    return true;
}

void SplitLayouts::registerSplitter(QSplitter* splitter, const QString& nameSpace, const QString& key,
                                    const std::optional<SplitFractions>& restored, quint64 revision)
{
    if (!splitter || key == SplitLayoutRegistry::sidebarKey)
        return;
    const QString name = SplitLayoutRegistry::name(nameSpace, key);
    auto found = records_.find(name);
    const bool alreadyBound = found != records_.end() && found->second.splitter == splitter;
    if (!alreadyBound) {
        // Re-bound to another key: its layout stays available under the old one.
        for (auto it = records_.begin(); it != records_.end();) {
            if (it->first != name && it->second.splitter == splitter) {
                registry_->cache(it->second.nameSpace, it->second.key, ratios(*splitter));
                it = records_.erase(it);
            } else {
                ++it;
            }
        }
        SplitLayoutRecord record;
        record.splitter = splitter;
        record.nameSpace = nameSpace;
        record.key = key;
        QPointer<QSplitter> weak(splitter);
        QList<QMetaObject::Connection> connections;
        connections.append(connect(splitter, &QSplitter::splitterMoved, this, [this, weak, name] {
            if (weak && !registry_->isApplying(name))
                save(weak, name);
        }));
        record.observer = std::make_unique<SplitLayoutObservation>(std::move(connections));
        splitter->installEventFilter(this);
        records_[name] = std::move(record);
    }
    SplitLayoutRecord& record = records_[name];
    record.requestedFractions = restored;
    record.requestedRevision = revision;
    restore(name, alreadyBound);
}

void SplitLayouts::restore(const QString& name, bool alreadyBound)
{
    auto found = records_.find(name);
    if (found == records_.end() || !found->second.splitter)
        return;
    SplitLayoutRecord& record = found->second;
    QSplitter& splitter = *record.splitter;
    const quint64 revision = record.requestedRevision;
    // Nothing can be placed before the splitter has a size: tried again after it gets one.
    if (lengthOf(splitter) <= 0) {
        return;
    }
    const SplitLayoutRegistry::Restore decision =
        registry_->restoreFor(name, alreadyBound, record.restoreRevision, revision, record.requestedFractions,
                              splitter.count());
    if (decision.apply) {
        registry_->beginApplying(name);
        applyFractions(splitter, *decision.apply);
        registry_->endApplying(name);
    }
    if (decision.mark)
        record.restoreRevision = revision;
}

void SplitLayouts::retrySoon(const QString& name)
{
    QPointer<SplitLayouts> self(this);
    QTimer::singleShot(0, this, [self, name] {
        if (!self)
            return;
        auto found = self->records_.find(name);
        if (found == self->records_.end() || !found->second.splitter)
            return;
        // Still waiting when the revision was not marked.
        if (found->second.restoreRevision != found->second.requestedRevision)
            self->restore(name, false);
    });
}

void SplitLayouts::save(QSplitter* splitter, const QString& name)
{
    auto found = records_.find(name);
    std::optional<std::pair<QString, QString>> binding;
    if (found != records_.end())
        binding = std::pair(found->second.nameSpace, found->second.key);
    registry_->save(name, binding, ratios(*splitter));
}

void SplitLayouts::saveSoon(const QString& name)
{
    // The filter sees a resize before the splitter has spread it over its panes: saved once
    // it has, so the stored fractions are the ones the user sees.
    if (pendingSaves_.contains(name))
        return;
    pendingSaves_.insert(name);
    QPointer<SplitLayouts> self(this);
    QTimer::singleShot(0, this, [self, name] {
        if (!self)
            return;
        self->pendingSaves_.remove(name);
        auto found = self->records_.find(name);
        if (found != self->records_.end() && found->second.splitter && !self->registry_->isApplying(name))
            self->save(found->second.splitter, name);
    });
}

bool SplitLayouts::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Resize && type != QEvent::ChildAdded && type != QEvent::LayoutRequest)
        return false;
    for (auto& [name, record] : records_) {
        if (record.splitter != watched)
            continue;
        const bool waiting = record.restoreRevision != record.requestedRevision;
        if (waiting) {
            retrySoon(name);
        } else if (type == QEvent::Resize && !registry_->isApplying(name)) {
            saveSoon(name);
        }
    }
    return false;
}

SplitRatios SplitLayouts::live(const QString& nameSpace) const
{
    SplitRatios result;
    for (const auto& [name, record] : records_)
        if (record.nameSpace == nameSpace && record.splitter)
            result.insert(record.key, ratios(*record.splitter));
    return result;
}

} // namespace dozi
