#include "platform/ApplicationLauncher.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace dozi {

QString ApplicationLauncher::failureText(const DesktopEntry& entry, const QString& reason)
{
    const QString name = entry.name.isEmpty() ? entry.id : entry.name;
    return QStringLiteral("The application “%1” couldn’t be opened: %2").arg(name, reason);
}

Status ApplicationLauncher::spawn(const ExecCommand::Argv& argv, const QByteArray& workingFolder)
{
    if (argv.isEmpty())
        return Error::named(QStringLiteral("Dozi.Launch"), EINVAL, QString::fromLocal8Bit(std::strerror(EINVAL)));
    // The argument bytes stay alive in `argv` while the child starts.
    std::vector<char*> arguments;
    arguments.reserve(size_t(argv.size()) + 1);
    for (const QByteArray& argument : argv)
        arguments.push_back(const_cast<char*>(argument.constData()));
    arguments.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the application outlives Dozi and never shares its terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child changes folder itself: a folder that cannot be entered fails the start.
    if (!workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.constData());
    pid_t child = 0;
    const int failed = posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return Error::named(QStringLiteral("Dozi.Launch"), failed, QString::fromLocal8Bit(std::strerror(failed)));
    // Reaped when it ends, so no zombie stays behind while Dozi runs.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return Status();
}

Status ApplicationLauncher::launch(const DesktopEntry& entry, const QList<QUrl>& urls, const QByteArray& workingFolder)
{
    const std::optional<QList<ExecCommand::Argv>> lines = ExecCommand::expand(entry, urls);
    if (!lines)
        return Error::named(QStringLiteral("Dozi.Launch"), EINVAL,
                            failureText(entry, QStringLiteral("its command line is not valid.")));
    for (const ExecCommand::Argv& argv : *lines) {
        const Status started = spawn(argv, workingFolder);
        if (!started.ok())
            return Error::named(QStringLiteral("Dozi.Launch"), started.error().code(),
                                failureText(entry, started.error().text()));
    }
    return Status();
}

} // namespace dozi
