#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "operations/FileFingerprint.h"
#include "operations/PackedUrl.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <vector>

#include <sys/stat.h>

namespace dozi {

// The engine's file-inspection toolkit: which items it may handle, their identity, new names,
// fingerprints, and the one rename that publishes a result without ever replacing anything.
// Stateless and synchronous; callable from any thread. Symbolic links are never followed.
class OperationFiles {
public:
    OperationFiles() = delete;

    // lstat of the item; a POSIX error with the item's path on failure.
    static Result<struct stat> info(const QUrl& url);
    // "directory", "file" or "symbolicLink"; anything else is refused as a special entry.
    static Result<QString> kindOf(const struct stat& status);
    // "st_dev:st_ino" of the item.
    static Result<QString> identity(const QUrl& url);
    // 1-255 UTF-8 bytes, not "." or "..", no "/", ":" or NUL.
    static Status validateName(const QString& name);
    static Status validateName(const QByteArray& name);
    // The item below the root with "." and ".." removed and links in its parent resolved; the
    // item itself stays as it is (a chosen link stays the link).
    static Result<QUrl> normalized(const QUrl& url);
    // The same for many items at one moment: a folder that holds several of them is resolved
    // once. The first item refused gives the error. Packed: a selection runs to 200,000 items.
    static Result<std::vector<PackedUrl>> normalized(const QList<QUrl>& urls);
    // Identity, content, state and metadata digests of the item and everything under it. The
    // walk stops with the cancellation error once `cancellation` is set.
    static Result<FileFingerprint> fingerprint(const QUrl& url, const CancellationFlag& cancellation = CancellationFlag());

    // What a destination file system keeps of an item's metadata: times to `timeStep`
    // nanoseconds (cut down, or rounded to the nearest step), modes or not, user attributes
    // and tags or not. Content is always kept exactly.
    struct KeptMetadata {
        qint64 timeStep = 1;
        bool roundsToNearest = false;
        bool keepsModes = true;
        bool keepsAttributes = true;

        bool keepsEverything() const { return timeStep <= 1 && keepsModes && keepsAttributes; }
    };
    // What the file system holding `item` keeps, found on the item itself: a time with
    // nanoseconds is set and read back, a mode bit and a user attribute tried; everything is
    // put back as it was. Meant for an item the operation made (a staging copy).
    static KeptMetadata keptMetadata(const QUrl& item);
    // The fingerprint, and in `keptDigest` a digest of the metadata as a destination with
    // `kept` rules holds it: a faithful copy there gives the same kept digest as its source.
    static Result<FileFingerprint> fingerprint(const QUrl& url, const CancellationFlag& cancellation,
                                               const KeptMetadata* kept, QString* keptDigest);
    // The work behind the engine's own fingerprint call: normalized(url), then its fingerprint.
    static Result<FileFingerprint> normalizedFingerprint(const QUrl& url,
                                                         const CancellationFlag& cancellation = CancellationFlag());
    // Renames source to destination unless the destination exists (renameat2 with
    // RENAME_NOREPLACE, or a rename onto a reservation made with O_EXCL where the file system
    // refuses the flag; never a rename that could replace another item). A POSIX error naming
    // the destination on failure, and nothing changed.
    static Status exclusiveMove(const QUrl& source, const QUrl& destination);

    // Tests only: hears about a walk's progress so a test can change the tree at the exact
    // moment a race would (an item swapped after it was inspected, a file appended to while
    // it is read). Installed process-wide with ScopedObserver.
    class Observer {
    public:
        virtual ~Observer() = default;
        // After an item's first lstat in the walk, before anything of it is read.
        virtual void inspected(const QByteArray& path) { (void)path; }
        // After each block of a file's data was hashed; `total` is the file's count so far.
        virtual void blockRead(const QByteArray& path, qint64 total) { (void)path; (void)total; }
    };

    class ScopedObserver {
    public:
        explicit ScopedObserver(Observer& observer);
        ~ScopedObserver();
        ScopedObserver(const ScopedObserver&) = delete;
        ScopedObserver& operator=(const ScopedObserver&) = delete;

    private:
        Observer* previous_;
    };

private:
    // `resolvedParents` remembers the folders already resolved in one batch.
    static Result<QUrl> normalized(const QUrl& url, QHash<QByteArray, QByteArray>* resolvedParents);
};

} // namespace dozi
