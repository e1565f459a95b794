#pragma once

#include <QString>
#include <QUuid>

namespace dozi {

// The item a running operation waits on while the file system it lies on does not answer.
struct UnansweredItem {
    QUuid operation;
    QString item;        // the item's name, as the processing message shows it
    QString mountPoint;  // where that file system is mounted

    bool operator==(const UnansweredItem&) const = default;
};

} // namespace dozi
