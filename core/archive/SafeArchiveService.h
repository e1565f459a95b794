#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>

namespace dozi {

// The only code that reads ZIP archives or runs the system archiver. It never inflates
// anything itself: before extraction it proves from the end record, the central directory
// and the local headers that an archive is a plain, single-volume, unencrypted archive of
// regular files and folders with safe relative names and a bounded expanded size, then lets
// the archiver unpack into a private staging folder and checks what came out.
//
// No state beyond the archiver's path, so one object may be used from several threads at
// once. Every call blocks while the archive is read, the archiver runs and trees are walked.
// Which names the folder that receives an archive's entries takes for one: names that differ
// only in letter case or only in Unicode composition collide where its file system folds them.
// Identical names always collide.
struct ArchiveNameFolding {
    bool foldsCase = true;
    bool foldsNormalization = true;
};

class SafeArchiveService {
public:
    static constexpr const char* defaultArchiver = "/usr/bin/bsdtar";

    // Boundaries the checks apply exactly as written.
    static constexpr std::uint64_t minimumArchiveSize = 22;
    static constexpr std::uint64_t maximumArchiveSize = 2147483648ULL;       // 2 GiB passes
    static constexpr std::uint64_t endRecordWindow = 65557;                  // comment + record
    static constexpr std::uint16_t refusedFlags = 0x2041;
    static constexpr int maximumComponents = 128;
    static constexpr int maximumComponentBytes = 255;
    static constexpr std::uint64_t maximumExpandedSize = 21474836480ULL;     // 20 GiB
    static constexpr std::uint64_t ratioRuleThreshold = 104857601ULL;        // more than 100 MiB
    static constexpr std::uint64_t maximumRatio = 1000;
    static constexpr qint64 maximumExtractedItems = 200000;
    static constexpr qint64 maximumQuarantineSize = 16384;
    static constexpr int keptErrorCharacters = 2000;
    // The provenance attribute that stands for the quarantine mark.
    static constexpr const char* quarantineAttribute = "user.xdg.origin.url";

    // `archiverPath` is the archiver to run; tests put a script of their own in its place.
    explicit SafeArchiveService(QByteArray archiverPath = defaultArchiver);

    using NameFolding = ArchiveNameFolding;

    // Runs every directory check on the archive; writes nothing.
    Status validate(const QUrl& archive, const CancellationFlag& cancellation = {},
                    NameFolding folding = NameFolding()) const;

    // Packs a file or folder (kept under its own name) into a new ZIP file at `destination`,
    // which must not exist. On failure whatever the archiver left there is the caller's.
    Status compress(const QUrl& source, const QUrl& destination) const;

    // Checks the archive, creates `staging` (which must not exist) with mode 0700, unpacks
    // into it, checks the produced tree against the verified directory and copies the
    // archive's quarantine attribute onto everything; the folder then gets the mode a new
    // folder gets under the user's umask. Names collide as the staging folder's own file
    // system folds them, found by a probe in it. Never deletes anything: after a failure that
    // follows the folder's creation, the folder stays as it is.
    Status extract(const QUrl& archive, const QUrl& staging, const CancellationFlag& cancellation = {}) const;

    const QByteArray& archiverPath() const { return archiverPath_; }

    // One central directory record, in directory order: the stored name (valid UTF-8) with a
    // folder's one trailing "/" removed, its uncompressed size and whether it is a folder.
    struct Entry {
        QByteArray name;
        std::uint64_t size = 0;
        bool isDirectory = false;
    };

    // The directory check on its own (what validate runs), returning the entries.
    static Result<QList<Entry>> entries(const QUrl& archive, const CancellationFlag& cancellation = {},
                                        NameFolding folding = NameFolding());

    // The name rule: a name passes unchanged or is refused; nothing is rewritten. A ":" is an
    // ordinary character on Linux.
    static Status validatePath(const QByteArray& name);

    // The key names are compared by: canonical composition (NFC), then lowercased.
    static QByteArray nameKey(const QByteArray& utf8Name);
    // The key under a given folding.
    static QByteArray nameKey(const QByteArray& utf8Name, NameFolding folding);

    // The archiver's error output as kept in a message: its first 2000 characters, with
    // control and bidirectional-override characters taken out.
    static QString keptErrorText(const QByteArray& log);

private:
    QByteArray archiverPath_;
};

} // namespace dozi
