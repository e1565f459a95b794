#pragma once

#include "common/Result.h"
#include "platform/DesktopEntry.h"
#include "platform/ExecCommand.h"

#include <QList>
#include <QUrl>

namespace dozi {

// Starts an installed application on files: each command line of its Exec key as a process
// of its own session, found on PATH, with no shell and the arguments as the bytes they are.
// Given a working folder (its path bytes), the process starts in it; otherwise in Dozi's.
struct ApplicationLauncher {
    static Status launch(const DesktopEntry& entry, const QList<QUrl>& urls, const QByteArray& workingFolder = {});
    // One command line; the failure's text is the system's reason.
    static Status spawn(const ExecCommand::Argv& argv, const QByteArray& workingFolder = {});
    // "The application “NAME” couldn’t be opened: " followed by the reason.
    static QString failureText(const DesktopEntry& entry, const QString& reason);
};

} // namespace dozi
