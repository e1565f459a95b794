#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace dozi {

// What emptying the Trash came to. A failure counts once per item or trash folder left
// behind, however many entries inside it could not be removed.
struct TrashEmptyingReport {
    int removed = 0;        // items (with or without their info files) and stray info files removed
    int foldersOpened = 0;  // trash folders found and opened
    int failures = 0;
    QString firstPath;      // where the first failure happened
    std::optional<Error> firstError;
    // Places (the home trash's path or a mount top) that stopped answering: left as they are.
    QList<QByteArray> unanswered;
    // The whole emptying ran out of time: whatever was not reached stays in the Trash.
    bool timedOut = false;

    bool operator==(const TrashEmptyingReport&) const = default;
};

// Permanently removes everything in the trash folders the trash provider fills: the home
// trash and, for each mount top, $top/.Trash/$uid (under a sticky .Trash that is no link)
// and $top/.Trash-$uid. Only folders we own, reached without a link, are emptied; nothing
// is created. Work is done on descriptors: folders are entered with O_NOFOLLOW, entries
// are removed relative to their open folder, no link is followed and no other mount is
// entered. Every failure is collected and the emptying goes on.
//
// A mount can stop answering (a network server gone, a stuck FUSE daemon): each place is
// worked on by a thread of its own while the caller waits, and a place that gives no answer
// for `answer` is left behind and named, as is everything once `whole` has passed. A thread
// left behind ends on its own when its call returns, and then removes nothing more.
class TrashEmptier {
public:
    struct Limits {
        std::chrono::milliseconds answer{5000};
        std::chrono::milliseconds whole{60000};
    };

    explicit TrashEmptier(QList<QByteArray> mountTops) : mountTops_(std::move(mountTops)) {}
    TrashEmptier(QList<QByteArray> mountTops, Limits limits) : mountTops_(std::move(mountTops)), limits_(limits) {}

    TrashEmptyingReport run();

private:
    QList<QByteArray> mountTops_;
    Limits limits_;
};

} // namespace dozi
