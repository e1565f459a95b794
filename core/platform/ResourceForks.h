#pragma once

#include <QByteArray>

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

namespace dozi {

// A file's resource fork: a second stream of bytes that some systems keep beside the data.
// Linux files have none, so the length is 0 and the bytes are never asked for; content
// digests still include the (empty) fork, so they agree with any platform that has forks.
// Errors use the Linux numbers: no fork is ENODATA, a file system without forks EOPNOTSUPP.
class ResourceForks {
public:
    static constexpr int noFork = ENODATA;
    static constexpr int notSupported = EOPNOTSUPP;

    // A byte count, or the errno the call failed with (0 on success).
    struct Answer {
        qint64 value = 0;
        int error = 0;

        bool ok() const { return error == 0; }
        static Answer failure(int errnoValue) { return Answer{-1, errnoValue}; }
    };

    // The fork's length for an open file.
    static Answer length(int fd);
    // Copies up to `size` bytes of the fork from `position`; answers the count copied.
    static Answer read(int fd, void* buffer, size_t size, qint64 position);

    // The calls themselves; a test derives from this to give files forks, and installs it with
    // ScopedCalls.
    class Calls {
    public:
        virtual ~Calls() = default;
        virtual Answer length(int fd);
        virtual Answer read(int fd, void* buffer, size_t size, qint64 position);
    };

    // Routes every fork call of this process through `calls` while it lives (tests only).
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
