#pragma once

#include <QByteArray>

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

namespace dozi {

// What one extended-attribute call gave: the byte count it returned, or the errno it failed
// with (0 on success).
struct XattrResult {
    ssize_t size = 0;
    int error = 0;

    bool ok() const { return error == 0; }
    static XattrResult failure(int errnoValue) { return XattrResult{-1, errnoValue}; }
};

// The Linux extended-attribute calls. Calls on paths never follow a final symbolic link
// (lgetxattr, llistxattr, lsetxattr, lremovexattr) and take the path as raw bytes; calls on
// descriptors act on the open object. Error numbers that other systems spell differently are
// the Linux ones here: a missing attribute is ENODATA (ENOATTR elsewhere), a file system
// without attributes EOPNOTSUPP (ENOTSUP elsewhere; the same number on Linux).
class ExtendedAttributes {
public:
    static constexpr int noAttribute = ENODATA;
    static constexpr int notSupported = EOPNOTSUPP;

    // The value of `name` into `buffer`; a null buffer with size 0 asks for the value's size.
    static XattrResult get(const QByteArray& path, const char* name, void* buffer, size_t size);
    // The NUL-separated name list; a null buffer with size 0 asks for its size.
    static XattrResult list(const QByteArray& path, char* buffer, size_t size);
    static XattrResult set(const QByteArray& path, const char* name, const void* value, size_t size, int flags = 0);
    static XattrResult remove(const QByteArray& path, const char* name);

    static XattrResult get(int fd, const char* name, void* buffer, size_t size);
    static XattrResult list(int fd, char* buffer, size_t size);
    static XattrResult set(int fd, const char* name, const void* value, size_t size, int flags = 0);
    static XattrResult remove(int fd, const char* name);

    // Attributes the system manages itself (security.*, trusted.*): readers of an item's own
    // metadata skip them.
    static bool isSystemManaged(const QByteArray& name);

    // The calls themselves. The base class makes the system calls; a test derives from it to
    // force what a real file system does only by chance (a value that grows between the size
    // query and the read, one that vanishes in between) and installs it with ScopedCalls.
    class Calls {
    public:
        virtual ~Calls() = default;
        virtual XattrResult get(const QByteArray& path, const char* name, void* buffer, size_t size);
        virtual XattrResult list(const QByteArray& path, char* buffer, size_t size);
        virtual XattrResult set(const QByteArray& path, const char* name, const void* value, size_t size, int flags);
        virtual XattrResult remove(const QByteArray& path, const char* name);
        virtual XattrResult get(int fd, const char* name, void* buffer, size_t size);
        virtual XattrResult list(int fd, char* buffer, size_t size);
        virtual XattrResult set(int fd, const char* name, const void* value, size_t size, int flags);
        virtual XattrResult remove(int fd, const char* name);
    };

    // Routes every call of this process through `calls` while it lives (tests only).
    class ScopedCalls {
    public:
        explicit ScopedCalls(Calls& calls);
        ~ScopedCalls();
        ScopedCalls(const ScopedCalls&) = delete;
        ScopedCalls& operator=(const ScopedCalls&) = delete;

    private:
        Calls* previous_;
    };
};

} // namespace dozi
