#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace dozi {

// One running Dozi per data folder. The first launch holds a lock next to the socket for
// its whole life and serves the socket; a later launch finds the lock taken and hands its
// arguments to the socket instead. Both sides run before any Qt application exists.
class SingleInstance {
public:
    enum class Role { server, client, off };
    enum class Delivery { delivered, noAnswer };

    static constexpr std::chrono::milliseconds answerTimeout{5000};

    // The socket's path for a data folder: in `runtimeFolder` when given, else in a 0700
    // folder of our own under `temporaryFolder`; nothing when that folder is not ours alone.
    // Named "dozi-" and the first 16 hex digits of the SHA-256 of the absolute data-folder
    // path, so a run with its own data folder never reaches the user's Dozi.
    static std::optional<QString> socketPath(const QString& dataFolder, const QString& runtimeFolder,
                                             const QString& temporaryFolder);

    // Takes the lock for `path` (server), finds it held (client), or gives up (off).
    static SingleInstance claim(const std::optional<QString>& path);
    // For a launch whose running instance did not answer (it is ending, or stuck): the lock when
    // that instance gave it up meanwhile (server), else a Dozi of its own that serves no one (off).
    static SingleInstance claimAlone(const std::optional<QString>& path);
    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&& other) noexcept;
    ~SingleInstance();

    // Server: gives the lock up once the socket is closed, so a later launch serves at once.
    void release();

    Role role() const { return role_; }
    // The socket's address (through the process's descriptor of its folder when too long).
    const QString& path() const { return path_; }

    // Client: sends one message and waits (at most `timeout` in all) for the answer; no answer
    // at once when the lock was given up, as the instance is gone.
    Delivery send(const QByteArray& message, std::chrono::milliseconds timeout = answerTimeout) const;

private:
    SingleInstance(Role role, QString path, int lock) : role_(role), path_(std::move(path)), lock_(lock) {}

    Role role_;
    QString path_;
    int lock_ = -1;
    int folder_ = -1;
};

} // namespace dozi
