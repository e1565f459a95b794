#pragma once

#include "common/JsonRecord.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace dozi {

// The nine kinds of item Smart Review offers, in the order its sections are shown.
class SmartReviewCategory {
public:
    enum Value : int {
        duplicates,
        installedInstallers,
        developerCaches,
        mailAttachmentCopies,
        largeFiles,
        unusedApplications,
        oldScreenRecordings,
        oldDownloads,
        appLeftovers,
    };

    constexpr SmartReviewCategory(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    QString rawValue() const { return caseName(value_); }
    // Exactly the case names (case-sensitive); nothing for any other text.
    static std::optional<SmartReviewCategory> fromRawValue(const QString& raw);
    static std::vector<SmartReviewCategory> allCases();

    QString title() const;
    QString symbol() const;

private:
    Value value_;
};

template <>
struct EnumNames<SmartReviewCategory::Value> {
    static constexpr std::array<const char*, 9> names{
        "duplicates",  "installedInstallers", "developerCaches",     "mailAttachmentCopies", "largeFiles",
        "unusedApplications", "oldScreenRecordings", "oldDownloads", "appLeftovers"};
};

// How completely a section's category was checked.
enum class SmartReviewAvailability { checked, partial, notRequested, unavailable };

template <>
struct EnumNames<SmartReviewAvailability> {
    static constexpr std::array<const char*, 4> names{"checked", "partial", "notRequested", "unavailable"};
};

// How strong the evidence behind one candidate is.
enum class SmartReviewProof { unverified, metadataMatch, contentMatch, regenerableCache };

template <>
struct EnumNames<SmartReviewProof> {
    static constexpr std::array<const char*, 4> names{"unverified", "metadataMatch", "contentMatch",
                                                      "regenerableCache"};
};

} // namespace dozi
