#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/DirectoryService.h"
#include "space/DuplicateScanResult.h"

#include <QString>
#include <QUrl>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace dozi {

// Finds files under a chosen folder that are byte for byte identical, whatever their names,
// places, tags, permissions and dates. It only reads. It keeps no state of its own (its
// DirectoryService keeps none either), so every call may come from any thread and a
// verification beside a scan disturbs nothing.
class DuplicateScanner {
public:
    // Bytes read at once from a file.
    static constexpr qint64 blockSize = 1048576;
    // The longest resource fork that is verified.
    static constexpr qint64 forkLimit = 4294967295LL;

    DuplicateScanner() = default;

    // Walks the folder depth first, buckets local regular files by size and hashes every
    // bucket of two or more. Fails only for the chosen folder (its read or listing error, or
    // when it is not a physical folder) or on cancellation; anything below it becomes an
    // issue.
    Result<DuplicateScanResult> scan(const QUrl& url, bool showHidden, CancellationFlag cancellation = {}) const;

    // Whether the entry, read afresh with every check of a scan, still has the digest.
    // Every failure is reported, never turned into false.
    Result<bool> verify(const FileEntry& entry, const QString& digest, CancellationFlag cancellation = {}) const;

    // What a match means, for the people who act on one.
    static QString comparisonDescription();

private:
    struct ContentIdentity {
        QString digest;
        // Data fork plus resource fork.
        qint64 byteCount = 0;
        // The file's last look, through its name after the read (with its date of creation
        // where the file system keeps one).
        struct statx last;
    };

    // What a file was when it was walked.
    struct Walked {
        QString identity;
        qint64 size = 0;
        std::optional<Date> modifiedAt;
    };

    // The content identity of a walked file, with change checks before and after reading: the
    // file `name` (`url`) is looked up in `folder`, its folder's open descriptor. `special` is
    // set when the path is no longer a regular file (it was not opened).
    static Result<ContentIdentity> stableHash(int folder, const QByteArray& name, const QUrl& url,
                                              const Walked& walked, const CancellationFlag& cancellation, char* block,
                                              bool* special = nullptr);
    static Result<qint64> resourceForkLength(int descriptor, const QUrl& url);
    static Error changed(const QUrl& url);
    static Error beyondForkLimit(const QUrl& url);

    DirectoryService directory_;
};

} // namespace dozi
