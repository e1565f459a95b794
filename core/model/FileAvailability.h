#pragma once

#include "common/JsonRecord.h"

#include <array>

namespace dozi {

// Where an item's content is: on this machine, only in cloud storage (a placeholder or a
// dataless file), or unknown because a listing failed to read the item. Raw values via
// caseName / caseFromName; there is no all-cases list.
enum class FileAvailability { local, notDownloaded, unavailable };

template <>
struct EnumNames<FileAvailability> {
    static constexpr std::array<const char*, 3> names{"local", "notDownloaded", "unavailable"};
};

} // namespace dozi
