/*
 * Turns a category into its raw value, title and symbol, and a raw value back into its category.
 * Raw values come from the EnumNames table, indexed by the enum's number, so table and enum must
 * keep the same order.
 */
#include "space/SpaceReviewCategory.h"

namespace dozi {

QString SpaceReviewCategory::rawValue() const
{
    return QString::fromLatin1(EnumNames<SpaceReviewCategory>::names[size_t(value_)]);
}

std::optional<SpaceReviewCategory> SpaceReviewCategory::fromRawValue(const QString& raw)
{
    const auto& names = EnumNames<SpaceReviewCategory>::names;
    for (size_t i = 0; i < names.size(); ++i) {
        // The match is case-sensitive, and its position is the category's number: "installers" is
        // found at 1, which is installers.
        if (raw == QLatin1String(names[i]))
            return SpaceReviewCategory(i);
    }
    return std::nullopt;
}

std::vector<SpaceReviewCategory> SpaceReviewCategory::allCases()
{
    return {developerCaches, installers, screenRecordings, oldDownloads, largeFiles};
}

QString SpaceReviewCategory::title() const
{
    switch (value_) {
    case developerCaches: return QStringLiteral("Developer caches");
    case installers: return QStringLiteral("Installers");
    case screenRecordings: return QStringLiteral("Screen recordings");
    case oldDownloads: return QStringLiteral("Older downloads");
    case largeFiles: return QStringLiteral("Large files");
    }
    // Without a default case, compilers can warn when a new category has no title; only a value
    // outside the enum gets here.
    return {};
}

QString SpaceReviewCategory::symbol() const
{
    switch (value_) {
    case developerCaches: return QStringLiteral("hammer");
    case installers: return QStringLiteral("shippingbox");
    case screenRecordings: return QStringLiteral("record.circle");
    case oldDownloads: return QStringLiteral("clock.arrow.circlepath");
    case largeFiles: return QStringLiteral("externaldrive");
    }
    return {};
}

} // namespace dozi
