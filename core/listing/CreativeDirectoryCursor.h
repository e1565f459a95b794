#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/CreativePinnedDirectory.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

#include <dirent.h>

namespace dozi {

// Reads the names in a pinned folder, in the order the file system gives them, skipping "."
// and "..". It neither stats, filters nor sorts. Names are raw bytes.
//
// It reads the pinned folder's own descriptor from the beginning, so a second cursor over the
// same folder reads it fully; the read position is the descriptor's, so a folder is read by
// one cursor at a time.
class CreativeDirectoryCursor {
    struct Token {};

public:
    static Result<std::unique_ptr<CreativeDirectoryCursor>> create(CreativePinnedDirectory::Ptr directory,
                                                                    QString relativePath,
                                                                    CancellationFlag cancellation = {});

    CreativeDirectoryCursor(Token, CreativePinnedDirectory::Ptr directory, QString relativePath, UniqueFd opened,
                            CreativePinnedDirectory::Descriptor held, CancellationFlag cancellation);
    ~CreativeDirectoryCursor();
    CreativeDirectoryCursor(const CreativeDirectoryCursor&) = delete;
    CreativeDirectoryCursor& operator=(const CreativeDirectoryCursor&) = delete;

    // The next name, or nothing at the end (and from then on).
    Result<std::optional<QByteArray>> next(bool validateAncestry);

    // A name as the folder's read gives it, with the type the file system reports for it
    // (DT_DIR, DT_LNK, ...; DT_UNKNOWN where it reports none). The name stays valid until the
    // next call.
    struct Child {
        QByteArrayView name;
        unsigned char type;
    };
    // As next(false), without copying the name.
    Result<std::optional<Child>> nextChild();

    const CreativePinnedDirectory::Ptr& directory() const { return directory_; }
    const QString& relativePath() const { return relativePath_; }

private:
    CreativePinnedDirectory::Ptr directory_;
    QString relativePath_;
    // The folder opened for reading where the pinned descriptor is only a handle.
    UniqueFd opened_;
    // The pinned folder's descriptor, kept open while it is read from.
    CreativePinnedDirectory::Descriptor held_;
    int descriptor_;
    // Records as the kernel returns them, and the next one to hand out.
    std::unique_ptr<char[]> records_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    CancellationFlag cancellation_;
    bool ended_ = false;
};

} // namespace dozi
