/*
 * Wraps the Linux extended-attribute calls so that each one returns its byte count and error
 * together instead of through errno. The static functions hold no logic of their own: they forward
 * to whichever Calls object the process-wide pointer names at that moment. By default that is the
 * object making the system calls, and a ScopedCalls swaps in another for its lifetime. Path
 * variants check the path before the system call, while descriptor variants go straight to it.
 */
#include "platform/ExtendedAttributes.h"

#include <atomic>
#include <sys/xattr.h>

namespace dozi {

namespace {

ExtendedAttributes::Calls systemCalls;
// Shared by all threads without a lock. The release on a swap pairs with the acquire in calls(),
// so a thread that sees a new object also sees it fully built.
std::atomic<ExtendedAttributes::Calls*> currentCalls{&systemCalls};

// Loaded afresh for each call, so a swap takes effect from the next call on, even between a size
// query and the read that follows it.
ExtendedAttributes::Calls& calls() { return *currentCalls.load(std::memory_order_acquire); }

// errno is read only on a negative return, as a success leaves it unspecified. A return of 12
// gives size 12 and error 0; -1 with ENODATA gives size -1 and error ENODATA.
XattrResult fromReturn(ssize_t value) { return value < 0 ? XattrResult::failure(errno) : XattrResult{value, 0}; }

// A path with a NUL byte (a percent-encoded %00 in a URL) would name another item once cut
// short by the C string: refuse it instead.
bool unusablePath(const QByteArray& path) { return path.isEmpty() || path.contains('\0'); }

} // namespace

XattrResult ExtendedAttributes::Calls::get(const QByteArray& path, const char* name, void* buffer, size_t size)
{
    // An empty path reports ENOENT, the kernel's own answer for one; a path with a NUL inside
    // reports EINVAL.
    if (unusablePath(path))
        return XattrResult::failure(path.isEmpty() ? ENOENT : EINVAL);
    return fromReturn(::lgetxattr(path.constData(), name, buffer, size));
}

XattrResult ExtendedAttributes::Calls::list(const QByteArray& path, char* buffer, size_t size)
{
    if (unusablePath(path))
        return XattrResult::failure(path.isEmpty() ? ENOENT : EINVAL);
    return fromReturn(::llistxattr(path.constData(), buffer, size));
}

// With flags 0 the attribute is created or replaced; XATTR_CREATE and XATTR_REPLACE limit it to
// one of the two. Success gives size 0.
XattrResult ExtendedAttributes::Calls::set(const QByteArray& path, const char* name, const void* value,
                                           size_t size, int flags)
{
    if (unusablePath(path))
        return XattrResult::failure(path.isEmpty() ? ENOENT : EINVAL);
    return fromReturn(::lsetxattr(path.constData(), name, value, size, flags));
}

XattrResult ExtendedAttributes::Calls::remove(const QByteArray& path, const char* name)
{
    if (unusablePath(path))
        return XattrResult::failure(path.isEmpty() ? ENOENT : EINVAL);
    return fromReturn(::lremovexattr(path.constData(), name));
}

// No path is involved here, so there is nothing to check first; a bad descriptor comes back as the
// kernel's EBADF.
XattrResult ExtendedAttributes::Calls::get(int fd, const char* name, void* buffer, size_t size)
{
    return fromReturn(::fgetxattr(fd, name, buffer, size));
}

XattrResult ExtendedAttributes::Calls::list(int fd, char* buffer, size_t size)
{
    return fromReturn(::flistxattr(fd, buffer, size));
}

XattrResult ExtendedAttributes::Calls::set(int fd, const char* name, const void* value, size_t size, int flags)
{
    return fromReturn(::fsetxattr(fd, name, value, size, flags));
}

XattrResult ExtendedAttributes::Calls::remove(int fd, const char* name) { return fromReturn(::fremovexattr(fd, name)); }

XattrResult ExtendedAttributes::get(const QByteArray& path, const char* name, void* buffer, size_t size)
{
    return calls().get(path, name, buffer, size);
}

XattrResult ExtendedAttributes::list(const QByteArray& path, char* buffer, size_t size)
{
    return calls().list(path, buffer, size);
}

XattrResult ExtendedAttributes::set(const QByteArray& path, const char* name, const void* value, size_t size,
                                    int flags)
{
    return calls().set(path, name, value, size, flags);
}

XattrResult ExtendedAttributes::remove(const QByteArray& path, const char* name)
{
    return calls().remove(path, name);
}

XattrResult ExtendedAttributes::get(int fd, const char* name, void* buffer, size_t size)
{
    return calls().get(fd, name, buffer, size);
}

XattrResult ExtendedAttributes::list(int fd, char* buffer, size_t size) { return calls().list(fd, buffer, size); }

XattrResult ExtendedAttributes::set(int fd, const char* name, const void* value, size_t size, int flags)
{
    return calls().set(fd, name, value, size, flags);
}

XattrResult ExtendedAttributes::remove(int fd, const char* name) { return calls().remove(fd, name); }

// The dot is part of the prefix and only the start of the name counts: "security.selinux" matches,
// "user.security.x" does not.
bool ExtendedAttributes::isSystemManaged(const QByteArray& name)
{
    return name.startsWith("security.") || name.startsWith("trusted.");
}

// Swapping and remembering the former object is one atomic step. Scopes may nest, but must end in
// reverse order, since each restores what it found.
ExtendedAttributes::ScopedCalls::ScopedCalls(Calls& replacement)
    : previous_(currentCalls.exchange(&replacement, std::memory_order_acq_rel))
{
}

// The replacement is not owned here: it must outlive this scope and any call still running on it
// in another thread.
ExtendedAttributes::ScopedCalls::~ScopedCalls() { currentCalls.store(previous_, std::memory_order_release); }

} // namespace dozi
