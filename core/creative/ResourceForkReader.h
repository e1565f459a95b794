#pragma once

#include "common/Result.h"

#include <QByteArray>

#include <optional>

namespace dozi {

// Reads a file's resource fork through its open descriptor. Linux file systems hold no
// resource fork (the attribute that carries one elsewhere cannot even be read here), so the
// platform reader answers "none" without a system call; another platform, or a test, supplies
// a reader that has one.
class ResourceForkReader {
public:
    virtual ~ResourceForkReader() = default;

    // The fork's size in bytes, or nothing when the file has no fork.
    virtual Result<std::optional<qint64>> size(int descriptor) const;
    // Up to `count` bytes of the fork from `offset`.
    virtual Result<QByteArray> read(int descriptor, qint64 offset, qint64 count) const;
};

} // namespace dozi
