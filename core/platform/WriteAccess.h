#pragma once

#include <optional>

struct stat;
struct statx;

namespace dozi {

// Whether this process may write an item (what faccessat(W_OK) answers), worked out from the
// statx already made of it wherever the kernel's own check looks at nothing else: a local
// file system with the generic permission check, not read-only, the item on the folder's
// device and not a mount point, not immutable, and the process either root with the override
// capability or the item's owner. Anywhere else it has no answer and the caller asks the
// kernel. A listing reads every child this way, so one system call per child is saved.
class WriteAccess {
public:
    // For the children of the folder open as `folder`; no answers when it cannot be read.
    explicit WriteAccess(int folder);

    std::optional<bool> of(const struct statx& item) const;

    // Whether this process may surely look names up in a folder (search it) on the same file
    // system, from the folder's stat where the modes alone decide, as above: false where only
    // the kernel can say.
    bool surelySearchable(const struct stat& folder) const;

private:
    bool usable_ = false;
    unsigned int deviceMajor_ = 0;
    unsigned int deviceMinor_ = 0;
};

} // namespace dozi
