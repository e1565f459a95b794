#pragma once

#include "common/JsonRecord.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace dozi {

// The five kinds of space use a review offers, in display order.
class SpaceReviewCategory {
public:
    enum Value : int { developerCaches, installers, screenRecordings, oldDownloads, largeFiles };

    constexpr SpaceReviewCategory(Value value) : value_(value) {}
    constexpr explicit SpaceReviewCategory(std::size_t index) : value_(static_cast<Value>(index)) {}
    constexpr operator Value() const { return value_; }

    QString rawValue() const;
    // Exactly one of the five raw values; nothing for any other text.
    static std::optional<SpaceReviewCategory> fromRawValue(const QString& raw);
    static std::vector<SpaceReviewCategory> allCases();

    QString title() const;
    QString symbol() const;

private:
    Value value_;
};

template <>
struct EnumNames<SpaceReviewCategory> {
    static constexpr std::array<const char*, 5> names{"developerCaches", "installers", "screenRecordings",
                                                      "oldDownloads", "largeFiles"};
};

inline size_t qHash(SpaceReviewCategory category, size_t start = 0) noexcept
{
    return start ^ (static_cast<size_t>(category) * 0x9E3779B97F4A7C15ull);
}

} // namespace dozi
