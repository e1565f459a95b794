#pragma once

#include <QString>
#include <QUrl>

namespace dozi {

// The git state of a folder: its work tree's top folder, the branch (or the short revision
// of a detached head) and how many entries have local changes.
struct GitFolderStatus {
    QUrl repository;
    QString branch;
    qint64 changedCount = 0;
    bool isDetached = false;

    bool operator==(const GitFolderStatus& other) const;
};

} // namespace dozi
