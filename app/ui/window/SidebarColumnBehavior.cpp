#include "ui/window/SidebarColumnBehavior.h"

#include "state/window/SplitLayoutRegistry.h"
#include "state/window/SplitMath.h"

#include <QEvent>
#include <QTimer>

#include <cmath>

namespace dozi {

namespace {

class SplitterAccess : public QSplitter {
public:
    using QSplitter::moveSplitter;
};

double storedWidth(const SplitLayoutRegistry& layouts, const QString& key)
{
    bool number = false;
    const double value = layouts.value(key).toDouble(&number);
    return number ? value : 0;
}

} // namespace

SidebarColumnBehavior::SidebarColumnBehavior(QSplitter* splitter, std::shared_ptr<SplitLayoutRegistry> layouts)
    : QObject(splitter), splitter_(splitter), layouts_(std::move(layouts))
{
    splitter->installEventFilter(this);
    connect(splitter, &QSplitter::splitterMoved, this, &SidebarColumnBehavior::configureSoon);
}

void SidebarColumnBehavior::setExpanded(bool expanded)
{
    expanded_ = expanded;
    configureSoon();
}

void SidebarColumnBehavior::setNamespace(const QString& nameSpace)
{
    namespace_ = nameSpace;
    configureSoon();
}

void SidebarColumnBehavior::configureSoon()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    QPointer<SidebarColumnBehavior> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->scheduled_ = false;
        self->configure();
    });
}

bool SidebarColumnBehavior::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        configureSoon();
    return false;
}

void SidebarColumnBehavior::configure()
{
    if (adjusting_ || namespace_.isEmpty() || !splitter_)
        return;
    QSplitter& splitter = *splitter_;
    if (splitter.orientation() != Qt::Horizontal || splitter.count() < 2)
        return;
    QWidget* sidebar = splitter.widget(0);
    const QString key = SplitLayoutRegistry::sidebarWidthKey(namespace_);
    const double current = sidebar->isVisible() ? sidebar->width() : 0;
    const double stored = layouts_ ? storedWidth(*layouts_, key) : 0;

    expandedWidth_ = SplitMath::learnedSidebarWidth(previousMode_, expanded_, stored, current, expandedWidth_);
    if (!expanded_) {
        // Compact: the splitter is left alone.
        previousMode_ = false;
        return;
    }
    // Nothing can be placed before the splitter has a size.
    if (splitter.width() <= 0 || !sidebar->isVisible())
        return;
    adjusting_ = true;
    if (previousMode_ != true || current < SplitMath::sidebarMinimum)
        (splitter.*(&SplitterAccess::moveSplitter))(int(std::lround(expandedWidth_)), 1);
    const double width = sidebar->width();
    if (width >= SplitMath::sidebarMinimum) {
        expandedWidth_ = std::min(width, SplitMath::sidebarMaximum);
        if (layouts_ && std::abs(expandedWidth_ - stored) > 0.5)
            layouts_->setValue(key, expandedWidth_);
    }
    previousMode_ = expanded_;
    adjusting_ = false;
}

} // namespace dozi
