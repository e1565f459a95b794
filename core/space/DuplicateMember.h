#pragma once

#include "model/FileEntry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QSharedData>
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
    // A folder of members: its URL, its members' names in one block and the tags of those that
    // have any. Shared by its members; a scan adds to it only before its result is given out.
    class Folder : public QSharedData {
    public:
        // Where a name lies in the folder's block.
        struct Name {
            quint32 place = 0;
            // A listing's record gives a name's length in 16 bits: no longer name is met.
            quint16 length = 0;
        };

        // `url` is standardised.
        explicit Folder(QUrl url) : url_(std::move(url)) {}

        const QUrl& url() const { return url_; }
        // Keeps `name` (one component of the folder), ended by a zero byte for system calls.
        Name add(QByteArrayView name);
        // The name's bytes, for as long as the folder is kept and no name is added.
        QByteArray bytes(Name name) const
        {
            return QByteArray::fromRawData(names_.constData() + name.place, name.length);
        }
        // The bytes the names take.
        qsizetype size() const { return names_.size(); }
        // Gives back what the block holds beyond its names.
        void squeeze() { names_.squeeze(); }
        void setTags(Name name, QStringList tags) { tags_.insert(name.place, std::move(tags)); }
        QStringList tags(Name name) const { return tags_.value(name.place); }

    private:
        QUrl url_;
        QByteArray names_;
        QHash<quint32, QStringList> tags_;
    };

    DuplicateMember() = default;
    // `folder` is standardised and `name` one component of it; `item` is the statx made of the
    // file, `tags` and `isWritable` were read with it.
    DuplicateMember(QUrl folder, QByteArray name, const struct statx& item, QStringList tags, bool isWritable);
    // The file `name` of `folder`, as the walk's `item` shows it: its date of creation and
    // writability are set when it is read (setRead).
    DuplicateMember(QExplicitlySharedDataPointer<const Folder> folder, Folder::Name name, const struct statx& item);

    // The date of creation from `item`, a later look at the same file, and the writability
    // read with it.
    void setRead(const struct statx& item, bool isWritable);

    // The URL childUrlFromBytes makes of the folder and the name.
    QUrl url() const;
    // The name as an entry shows it.
    QString name() const;
    // The name's bytes, ended by a zero byte; valid while this member or a copy is kept.
    QByteArray nameBytes() const;
    qint64 size() const { return size_; }
    quint64 device() const { return device_; }
    quint64 inode() const { return inode_; }
    Date modifiedAt() const;
    // Where the name lies in the folder's block.
    Folder::Name nameInFolder() const { return name_; }
    // The entry a listing makes of the file as it was read.
    FileEntry entry() const;

private:
    QExplicitlySharedDataPointer<const Folder> folder_;
    quint64 device_ = 0;
    quint64 inode_ = 0;
    qint64 size_ = 0;
    qint64 modifiedSeconds_ = 0;
    qint64 addedSeconds_ = 0;
    quint32 modifiedNanoseconds_ = 0;
    quint32 addedNanoseconds_ = 0;
    Folder::Name name_;
    bool hasAdded_ = false;
    bool isWritable_ = false;
};

} // namespace dozi
