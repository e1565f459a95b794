#pragma once

#include "common/Result.h"

#include <QStringList>
#include <QUrl>

namespace dozi {

// An item's tags, kept in the "user.xdg.tags" extended attribute of the item itself (symbolic
// links are never followed): UTF-8 tag entries joined by ",", the convention other Linux file
// managers share. An entry may end in a newline and a colour digit 0-7, which reading drops.
class FileTagMetadata {
public:
    FileTagMetadata() = delete;

    static constexpr const char* attributeName = "user.xdg.tags";
    static constexpr qsizetype maximumValueSize = 65536;

    // The item's tag names in stored order, duplicates kept; empty when it has none or its file
    // system keeps no extended attributes.
    static Result<QStringList> names(const QUrl& url);
    // The same for a path given as bytes (what the listing has at hand).
    static Result<QStringList> namesAtPath(const QByteArray& path);
    // The same for the item `name` in the folder open as `directory` (a listing's pinned
    // folder), without walking the folder's path again; `path` is its full path, for errors
    // and for kernels that cannot read attributes relative to a folder.
    static Result<QStringList> namesAt(int directory, const QByteArray& name, const QByteArray& path);
    // The same for an item open as `fd` (a file or folder); `path` names it in errors.
    static Result<QStringList> namesOfOpenItem(int fd, const QByteArray& path);

    // Replaces the item's tag list; an empty list removes the attribute. A name that is empty
    // or contains "," cannot be stored and is refused before anything is written.
    static Status setNames(const QUrl& url, const QStringList& names);

private:
    static Error metadataError(const QString& message);
    template <typename Get>
    static Result<QStringList> read(const Get& get, const QByteArray& path);
};

} // namespace dozi
