#pragma once

#include "common/Date.h"

#include <QString>

#include <optional>

namespace dozi {

// What is known of an application: all absent when nothing trustworthy was found.
struct SmartReviewMetadataValues {
    std::optional<QString> bundleID;
    std::optional<QString> version;
    std::optional<Date> lastUsed;

    bool operator==(const SmartReviewMetadataValues&) const = default;
};

} // namespace dozi
