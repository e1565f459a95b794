#pragma once

#include "model/FileEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

struct statx;

namespace dozi {

// One file of a duplicate set, kept small: its folder, its name and what it was when it was
// read. A scan can hold hundreds of thousands of these; the full entry is made from them, with
// no file-system call, when one is shown or acted on.
class DuplicateMember {
public:
    DuplicateMember() = default;
    // `folder` is standardised and `name` one component of it; `item` is the statx made of the
    // file, `tags` and `isWritable` were read with it.
    DuplicateMember(QUrl folder, QByteArray name, const struct statx& item, QStringList tags, bool isWritable);

    // The URL childUrlFromBytes makes of the folder and the name.
    QUrl url() const;
    // The name as an entry shows it.
    QString name() const;
    qint64 size() const { return size_; }
    // The entry a listing makes of the file as it was read.
    FileEntry entry() const;

private:
    QUrl folder_;
    QByteArray name_;
    QStringList tags_;
    quint64 device_ = 0;
    quint64 inode_ = 0;
    qint64 size_ = 0;
    qint64 modifiedSeconds_ = 0;
    qint64 addedSeconds_ = 0;
    quint32 modifiedNanoseconds_ = 0;
    quint32 addedNanoseconds_ = 0;
    bool hasAdded_ = false;
    bool isWritable_ = false;
};

} // namespace dozi
