#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace dozi::test {

// A mount that stops answering: the small FUSE file system of hanging_fs.py, whose lookups
// of chosen names wait (or fail at once with a chosen error). It is mounted only inside a
// mount namespace of the test process's own, so nothing outside the test sees it.
class HangingMount {
public:
    struct Options {
        QStringList hang;              // names whose lookup waits
        QStringList errors;            // "NAME=ERRNO": names whose lookup fails at once
        int seconds = 30;              // how long a lookup waits
    };
    // A writable share over the folder `backing`, whose server dies by itself in the middle of
    // the write that takes the bytes written past `stopAfterBytes`.
    struct Share {
        QString backing;
        qint64 stopAfterBytes = 0;
    };

    // Moves the calling thread (and every thread and process it starts from now on) into a
    // private mount namespace. Answers why that, FUSE or the file system's Python module is
    // unavailable here, or nothing when mounts can be made.
    static std::optional<QString> enterPrivateMounts();

    // Mounts at `mountPoint` (made when missing) and waits until the mount is there; check
    // ok() and error().
    HangingMount(const QString& mountPoint, Options options);
    HangingMount(const QString& mountPoint, Share share);
    // Stops the file system (waiting lookups then fail) and detaches the mount.
    ~HangingMount();
    HangingMount(const HangingMount&) = delete;
    HangingMount& operator=(const HangingMount&) = delete;

    // The server dies: it reads no more requests, so every call the kernel cannot answer from
    // what it kept waits until the mount is stopped (or the caller is killed).
    void die();
    // A share: waits until its server has died by itself in the middle of a write (false when
    // it has not within `limit`).
    bool diedMidWrite(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // A dead server answers again: the calls waiting on it go on.
    void answerAgain();

    bool ok() const { return !error_; }
    const std::optional<QString>& error() const { return error_; }
    const QString& mountPoint() const { return mountPoint_; }

private:
    void start(QStringList arguments);

    QString mountPoint_;
    std::unique_ptr<QProcess> server_;
    std::optional<QString> error_;
    bool dead_ = false;
};

} // namespace dozi::test

// Skips the test, with the reason, where a hanging mount cannot be made.
#define DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP()                                                \
    do {                                                                                   \
        if (const std::optional<QString> why = ::dozi::test::HangingMount::enterPrivateMounts()) \
            GTEST_SKIP() << why->toStdString();                                            \
    } while (false)
