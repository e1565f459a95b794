#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/CreativeLocalFile.h"
#include "listing/CreativePinnedDirectory.h"
#include "model/FileEntry.h"
#include "smartreview/SmartReviewMetadataValues.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace dozi {

// Reads the little metadata Smart Review needs: an application launcher's identifier, version
// and last use, and the string entries of a small property list. Every file is reached through
// pinned folders below the reviewed folder, checked against the scan's entry before and after
// the read, bounded in size, and every value is cleaned. Nothing is changed, cached or
// downloaded; every function may be called from any thread.
class SmartReviewMetadataReader {
public:
    static constexpr qsizetype maximumStringBytes = 256;
    static constexpr qsizetype maximumValueBytes = 4096;
    static constexpr qsizetype maximumPathBytes = 16384;
    static constexpr qsizetype maximumPathComponents = 128;
    static constexpr qint64 maximumFileBytes = 131072;
    static constexpr qint64 chunkBytes = 16384;

    using Dictionary = std::map<QString, QString>;
    using IndexedLookup = std::function<SmartReviewMetadataValues(const QUrl&)>;

    // Indexed metadata of an item. Nothing on Linux records an application's identifier,
    // version or last use, so the answer is always the empty value.
    static SmartReviewMetadataValues indexed(const QUrl& url, const CancellationFlag& cancellation = {});

    // The identifier (the desktop-file id), version and last use of a desktop entry found by a
    // scan at `relativePath` below `root`. Relative paths are the file system's bytes: a name
    // that is not UTF-8 has no text that leads to it.
    static Result<SmartReviewMetadataValues> application(const FileEntry& entry,
                                                         const CreativePinnedDirectory::Ptr& root,
                                                         const QByteArray& relativePath, const IndexedLookup& indexed,
                                                         const CancellationFlag& cancellation = {});
    // The cleaned string entries of a property-list file found by a scan.
    static Result<Dictionary> plist(const FileEntry& entry, const CreativePinnedDirectory::Ptr& root,
                                    const QByteArray& relativePath, const CancellationFlag& cancellation = {});

    // Building blocks, also used by the scan.
    static std::optional<QString> safeString(const std::optional<QString>& value, qsizetype maximumBytes);
    static std::optional<QString> bundleIdentifier(const std::optional<QString>& value);
    static Result<std::pair<CreativePinnedDirectory::Ptr, QByteArray>>
    pinnedParent(const CreativePinnedDirectory::Ptr& root, const QByteArray& relativePath,
                 const CancellationFlag& cancellation = {});
    static Status match(const FileEntry& entry, const struct stat& status, bool directory);
    static Result<Dictionary> readPlist(const QByteArray& name, const CreativePinnedDirectory::Ptr& parent,
                                        const QUrl& url, const FileEntry* expectedEntry,
                                        const CancellationFlag& cancellation = {});

private:
    struct ReadTexts {
        QString tooLarge;
        QString notLocal;
        QString truncated;
    };
    struct BoundedRead {
        QByteArray bytes;
        CreativeLocalFile::Ptr file;
    };
    static Result<BoundedRead> readBounded(const QByteArray& name, const CreativePinnedDirectory::Ptr& parent,
                                           const QUrl& url, const FileEntry* expectedEntry, const ReadTexts& texts,
                                           const CancellationFlag& cancellation);
};

} // namespace dozi
