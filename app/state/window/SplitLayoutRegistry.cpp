#include "state/window/SplitLayoutRegistry.h"

#include "common/JsonRecord.h"
#include "state/window/SplitMath.h"

#include <QUuid>

#include <algorithm>
#include <QVariantList>

namespace dozi {

QString SplitLayoutRegistry::newWindowNamespace(bool persistent)
{
    const QString uuid = uuidText(QUuid::createUuid());
    if (!persistent)
        return QStringLiteral("desktop.") + uuid;
    if (environment_.startDirectory.has_value())
        return QStringLiteral("qa.") + uuid;
    if (!primaryClaimed_) {
        primaryClaimed_ = true;
        return QStringLiteral("primary");
    }
    return QStringLiteral("window.") + uuid;
}

bool SplitLayoutRegistry::outlivesRun(const QString& storedName)
{
    const QString primary = prefix + QStringLiteral("primary.");
    if (!storedName.startsWith(primary))
        return false;
    const QList<QStringView> segments = QStringView(storedName).mid(primary.size()).split(QLatin1Char('.'));
    return std::none_of(segments.begin(), segments.end(),
                        [](QStringView segment) { return !QUuid::fromString(segment).isNull(); });
}

QVariant SplitLayoutRegistry::value(const QString& storedName) const
{
    if (!outlivesRun(storedName))
        return runValues_.value(storedName);
    return defaults_ ? defaults_->value(storedName) : QVariant();
}

void SplitLayoutRegistry::setValue(const QString& storedName, const QVariant& value)
{
    if (!outlivesRun(storedName)) {
        runValues_.insert(storedName, value);
        return;
    }
    if (defaults_ && defaults_->value(storedName) != value)
        defaults_->setValue(storedName, value);
}

SplitLayoutRegistry::SplitLayoutRegistry(AppEnvironment environment, std::shared_ptr<UserDefaults> defaults)
    : environment_(std::move(environment)), defaults_(std::move(defaults))
{
    if (!defaults_)
        return;
    for (const QString& key : defaults_->keys())
        if (key.startsWith(prefix) && !outlivesRun(key))
            defaults_->remove(key);
}

std::optional<SplitFractions> SplitLayoutRegistry::storedFractions(const QString& name) const
{
    const QVariant stored = value(name + QStringLiteral(".fractions"));
    // QSettings gives a one-element list back as a plain value and numbers back as text.
    QVariantList elements;
    if (stored.typeId() == QMetaType::QVariantList)
        elements = stored.toList();
    else if (stored.typeId() == QMetaType::QStringList)
        for (const QString& text : stored.toStringList())
            elements.append(text);
    else if (stored.isValid())
        elements.append(stored);
    else
        return std::nullopt;
    SplitFractions fractions;
    for (const QVariant& element : elements) {
        bool number = false;
        double value = 0;
        if (element.typeId() == QMetaType::QString)
            value = element.toString().toDouble(&number);
        else if (element.canConvert<double>() && element.typeId() != QMetaType::Bool)
            value = element.toDouble(&number);
        if (!number)
            return std::nullopt;
        fractions.append(value);
    }
    return fractions;
}

void SplitLayoutRegistry::save(const QString& name, const std::optional<std::pair<QString, QString>>& binding,
                               const SplitFractions& fractions)
{
    if (fractions.isEmpty())
        return;
    if (storedFractions(name) != fractions) {
        QVariantList stored;
        for (double fraction : fractions)
            stored.append(fraction);
        setValue(name + QStringLiteral(".fractions"), stored);
    }
    if (binding)
        cache(binding->first, binding->second, fractions);
}

void SplitLayoutRegistry::cache(const QString& nameSpace, const QString& key, const SplitFractions& fractions)
{
    if (!fractions.isEmpty())
        snapshotCache_[nameSpace].insert(key, fractions);
}

SplitRatios SplitLayoutRegistry::snapshots(const QString& nameSpace) const
{
    SplitRatios result = snapshotCache_.value(nameSpace);
    if (liveFractions) {
        const SplitRatios live = liveFractions(nameSpace);
        for (auto it = live.begin(); it != live.end(); ++it)
            if (!it.value().isEmpty())
                result.insert(it.key(), it.value());
    }
    return result;
}

SplitLayoutRegistry::Restore SplitLayoutRegistry::restoreFor(const QString& name, bool alreadyBound,
                                                             std::optional<quint64> handledRevision, quint64 revision,
                                                             const std::optional<SplitFractions>& restored,
                                                             int childCount) const
{
    if (alreadyBound && handledRevision == revision)
        return {};
    const std::optional<SplitFractions> fractions = revision != 0 ? restored : storedFractions(name);
    if (!fractions)
        return {std::nullopt, true};
    if (SplitMath::fits(*fractions, childCount))
        return {fractions, true};
    // Restored fractions wait for the splitter's missing panes; stored ones are done with.
    return {std::nullopt, revision == 0};
}

} // namespace dozi
