#pragma once

#include "common/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>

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

    bool operator==(const TrashEmptyingReport&) const = default;
};

// Permanently removes everything in the trash folders the trash provider fills: the home
// trash and, for each mount top, $top/.Trash/$uid (under a sticky .Trash that is no link)
// and $top/.Trash-$uid. Only folders we own, reached without a link, are emptied; nothing
// is created. Work is done on descriptors: folders are entered with O_NOFOLLOW, entries
// are removed relative to their open folder, no link is followed and no other mount is
// entered. Every failure is collected and the emptying goes on.
class TrashEmptier {
public:
    explicit TrashEmptier(QList<QByteArray> mountTops) : mountTops_(std::move(mountTops)) {}

    TrashEmptyingReport run();

    // The mount points listed in /proc/self/mountinfo, in its order.
    static QList<QByteArray> mountPoints();
    // The mount points of a mountinfo text, with "\040"-style escapes decoded.
    static QList<QByteArray> parseMountInfo(const QByteArray& text);

private:
    QList<QByteArray> mountTops_;
};

} // namespace dozi
