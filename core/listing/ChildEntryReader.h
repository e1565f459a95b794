#pragma once

#include "model/FileEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

struct statx;

namespace dozi {

class WriteAccess;

// Makes the URLs and entries of the children of one listed folder, sharing what is the same
// for all of them (the folder's path in its three forms). Safe to use from several threads.
class ChildEntryReader {
public:
    // `folder` is standardised.
    explicit ChildEntryReader(const QUrl& folder);
    // The same from the folder's path as bytes (standardised, as pathBytes gives it).
    explicit ChildEntryReader(QByteArray folderPath);

    // The child's URL exactly as childUrlFromBytes makes it.
    QUrl childUrl(const QByteArray& name) const;
    // The folder's URL exactly as fileUrlFromBytes makes it of the path given, from the
    // encoding already made: a deep folder's path is long, and each pass over it costs.
    QUrl folderUrl() const;

    // What read() reads of the child beside its statx: its tags (none when they cannot be
    // read) and whether it can be written.
    struct Facts {
        QStringList tags;
        bool isWritable = false;
    };
    Facts readFacts(int descriptor, const QByteArray& name, const struct statx& item) const;

    // The whole entry of the child `name` of the folder open as `descriptor`, from `item`, the
    // statx already made of it (so the entry describes the very object that was checked):
    // tags and the writability test are read here, and the URL is made as childUrl makes it.
    FileEntry read(int descriptor, const QByteArray& name, const struct statx& item) const;

    const QString& folderText() const { return folderText_; }

    // Tests the children's write access by `access`, made by the caller once for many folders
    // on the folder's mount, rather than by facts read for this folder; it must outlive the
    // reader.
    void shareWriteAccess(const WriteAccess* access) { sharedAccess_ = access; }

private:
    FileKind kindOf(QStringView name, bool isDirectory) const;

    const quint64 readerNumber_;
    // The folder's path as bytes, as text and percent-encoded (each ending in "/"); the last
    // two are one string when no byte of the path is escaped.
    QByteArray folderPath_;
    QString folderText_;
    QString folderEncoded_;
    bool folderLiteral_ = false;
    const WriteAccess* sharedAccess_ = nullptr;
};

} // namespace dozi
