#pragma once

#include "common/Date.h"
#include "model/FileEntry.h"
#include "model/FileKind.h"

#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace dozi {

// One direct item of a folder with the first items met inside it.
// Lists are Qt's implicitly shared ones: an insight is handed to every view that asks and is
// copied without copying its entries.
struct FolderPeekNode {
    FileEntry entry;
    QList<FileEntry> children;

    const QString& id() const { return entry.id(); }
};

// The summary of one bounded walk of a folder: counts and sizes by kind and a two-level peek.
// A failed walk has every number 0, both flags false, nothing in the tables and the failure
// text in `error`.
struct FolderInsight {
    qint64 directCount = 0;
    qint64 scannedCount = 0;
    qint64 bytes = 0;
    bool complete = true;
    bool byteCountComplete = true;
    qint64 skippedCount = 0;
    std::map<FileKind, qint64> counts;
    std::map<FileKind, qint64> kindBytes;
    QHash<QString, qint64> childCounts; // by the folder's pathKey
    QList<FolderPeekNode> peek;
    std::optional<QString> error;
    Date scannedAt;

    static FolderInsight failure(const QString& error, Date at);

    QString countLabel() const;
    QString sizeLabel() const;
    QString coverage() const;
    // The most frequent kind other than folders; among equal counts the first in kind order.
    std::optional<FileKind> dominantKind() const;

    // Sizes are plain sums of what the file system reports, and a sparse file may claim
    // nearly 2^63 bytes: the sums stop at the largest value instead of overflowing.
    void addBytes(FileKind kind, qint64 size);
};

} // namespace dozi
