#pragma once

#include "common/Date.h"
#include "common/JsonRecord.h"
#include "model/FileEntry.h"
#include "model/FileKind.h"

#include <QCalendar>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <vector>

namespace dozi {

enum class SmartDownloadsGrouping { kind, dateAdded };
enum class SmartDownloadsDateBucket { today, yesterday, thisWeek, older, unknown };
enum class SmartDownloadsGroupNature { physicalFolders, virtualGroup };
enum class SmartDownloadsCompletion { scanning, complete, entryLimit, timeLimit };

template <>
struct EnumNames<SmartDownloadsGrouping> {
    static constexpr std::array<const char*, 2> names{"kind", "dateAdded"};
};
template <>
struct EnumNames<SmartDownloadsDateBucket> {
    static constexpr std::array<const char*, 5> names{"today", "yesterday", "thisWeek", "older", "unknown"};
};
// `virtual` is a C++ keyword: the case is virtualGroup, its raw name "virtual".
template <>
struct EnumNames<SmartDownloadsGroupNature> {
    static constexpr std::array<const char*, 2> names{"physicalFolders", "virtual"};
};
template <>
struct EnumNames<SmartDownloadsCompletion> {
    static constexpr std::array<const char*, 4> names{"scanning", "complete", "entryLimit", "timeLimit"};
};

// How an analysis groups a folder's entries, and its budgets (kept within bounds).
struct SmartDownloadsOptions {
    SmartDownloadsOptions(SmartDownloadsGrouping grouping, int maxEntries, double maxDuration, bool showHidden,
                          Date now, QCalendar calendar);

    SmartDownloadsGrouping grouping;
    int maxEntries;     // 0...50,000
    double maxDuration; // seconds, 0...60 (5 when not finite)
    bool showHidden;
    Date now;
    QCalendar calendar;
};

// An item an analysis leaves out of tidy actions, with the reason in words.
struct TidyExclusion {
    QUrl source;
    QString reason;
};

struct SmartDownloadsGroup {
    QString id; // "physical-folders", "kind-" + kind, "added-" + bucket
    QString title;
    QString symbol;
    std::optional<FileKind> kind;
    std::optional<SmartDownloadsDateBucket> dateBucket;
    SmartDownloadsGroupNature nature = SmartDownloadsGroupNature::virtualGroup;
    std::vector<FileEntry> entries;
};

struct SmartDownloadsSnapshot {
    QUrl root;
    SmartDownloadsGrouping grouping = SmartDownloadsGrouping::kind;
    std::vector<SmartDownloadsGroup> groups;
    std::vector<FileEntry> entries;
    SmartDownloadsCompletion completion = SmartDownloadsCompletion::complete;
    int metadataReadCount = 0;
    std::vector<TidyExclusion> exclusions;
    std::vector<FileEntry> tidyEligibleEntries;
    int unknownAddedDateCount = 0;
};

} // namespace dozi
