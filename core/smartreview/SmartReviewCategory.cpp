#include "smartreview/SmartReviewCategory.h"

namespace dozi {

std::optional<SmartReviewCategory> SmartReviewCategory::fromRawValue(const QString& raw)
{
    if (std::optional<Value> value = caseFromName<Value>(raw))
        return SmartReviewCategory(*value);
    return std::nullopt;
}

std::vector<SmartReviewCategory> SmartReviewCategory::allCases()
{
    std::vector<SmartReviewCategory> cases;
    for (Value value : dozi::allCases<Value>())
        cases.emplace_back(value);
    return cases;
}

QString SmartReviewCategory::title() const
{
    switch (value_) {
    case duplicates: return QStringLiteral("Duplicate contents");
    case installedInstallers: return QStringLiteral("Installers");
    case developerCaches: return QStringLiteral("Developer caches");
    case mailAttachmentCopies: return QStringLiteral("Mail download copies");
    case largeFiles: return QStringLiteral("Large files");
    case unusedApplications: return QStringLiteral("Application usage");
    case oldScreenRecordings: return QStringLiteral("Older screen recordings");
    case oldDownloads: return QStringLiteral("Older downloads");
    case appLeftovers: return QStringLiteral("Application leftovers");
    }
    return {};
}

QString SmartReviewCategory::symbol() const
{
    switch (value_) {
    case duplicates: return QStringLiteral("doc.on.doc");
    case installedInstallers: return QStringLiteral("shippingbox");
    case developerCaches: return QStringLiteral("hammer");
    case mailAttachmentCopies: return QStringLiteral("envelope");
    case largeFiles: return QStringLiteral("externaldrive");
    case unusedApplications: return QStringLiteral("app.badge.clock");
    case oldScreenRecordings: return QStringLiteral("record.circle");
    case oldDownloads: return QStringLiteral("clock.arrow.circlepath");
    case appLeftovers: return QStringLiteral("archivebox");
    }
    return {};
}

} // namespace dozi
