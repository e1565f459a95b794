#pragma once

#include "common/JsonRecord.h"

#include <QString>

#include <array>

namespace dozi {

// How the items other than real folders are grouped.
enum class SmartDownloadsGrouping { kind, dateAdded };
// When an item was added, relative to the analysis's `now`.
enum class SmartDownloadsDateBucket { today, yesterday, thisWeek, older, unknown };
// `virtual` is a C++ keyword: the case is virtualGroup, its raw name "virtual".
enum class SmartDownloadsGroupNature { physicalFolders, virtualGroup };
// How far a snapshot's entries go.
enum class SmartDownloadsCompletion { scanning, complete, entryLimit, timeLimit };

template <>
struct EnumNames<SmartDownloadsGrouping> {
    static constexpr std::array<const char*, 2> names{"kind", "dateAdded"};
};
template <>
struct EnumNames<SmartDownloadsDateBucket> {
    static constexpr std::array<const char*, 5> names{"today", "yesterday", "thisWeek", "older", "unknown"};
};
template <>
struct EnumNames<SmartDownloadsGroupNature> {
    static constexpr std::array<const char*, 2> names{"physicalFolders", "virtual"};
};
template <>
struct EnumNames<SmartDownloadsCompletion> {
    static constexpr std::array<const char*, 4> names{"scanning", "complete", "entryLimit", "timeLimit"};
};

// The bucket's group title ("Today", ..., "Date added unavailable").
QString title(SmartDownloadsDateBucket bucket);

} // namespace dozi
