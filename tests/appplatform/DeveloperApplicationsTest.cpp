#include "common/FileUrl.h"
#include "platform/DesktopDeveloperApplications.h"
#include "state/tools/DeveloperToolsUI.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace dozi;
using namespace dozi::test;

namespace {

const QString vsCode = QStringLiteral("com.microsoft.VSCode");
const QString zed = QStringLiteral("dev.zed.Zed");
const QString xcode = QStringLiteral("com.apple.dt.Xcode");

// User and system application folders of the test's own, and a recorder whose entries write
// their arguments and working folder (each ended by a NUL byte) to a file.
struct DeveloperApplicationsTest : ::testing::Test {
    TempDir temp;
    QString dataHome = temp.file(QStringLiteral("share"));
    QString systemData = temp.file(QStringLiteral("usr-share"));
    QString record = temp.file(QStringLiteral("record"));
    QString recorder = temp.file(QStringLiteral("recorder.sh"));

    DeveloperApplicationsTest()
    {
        makeDir(dataHome + "/applications");
        makeDir(systemData + "/applications");
        writeFile(recorder, "#!/bin/sh\nprintf '%s\\0' \"$(pwd -P)\" \"$@\" > \"$0.part\"\nmv \"$0.part\" \""
                                + QFile::encodeName(record) + "\"\n");
        chmod(QFile::encodeName(recorder).constData(), 0755);
    }
    void entry(const QString& folder, const QString& id, const QByteArray& extra = {},
               const QByteArray& exec = "true")
    {
        writeFile(folder + "/applications/" + id,
                  "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" + exec + "\n" + extra);
    }
    DesktopDeveloperApplications applications(const QString& desktop) const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), temp.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), systemData);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.file(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        const MimeAppsIndex::Paths paths = MimeAppsIndex::Paths::from(environment);
        return DesktopDeveloperApplications(
            std::make_shared<MimeAppsIndex>(paths, MimeAppsIndex::Reading::from(environment)), paths.desktops);
    }
    // The id of the entry file an identifier resolves to, or "" for none.
    QString found(const DesktopDeveloperApplications& apps, const QString& identifier) const
    {
        const std::optional<QUrl> url = apps.application(identifier);
        return url ? QFileInfo(url->toLocalFile()).fileName() : QString();
    }
    // What the recorder wrote: its working folder, then its arguments.
    QList<QByteArray> recorded()
    {
        QDeadlineTimer deadline(10000);
        while (!QFileInfo::exists(record) && !deadline.hasExpired())
            QThread::msleep(10);
        QByteArray bytes = readFile(record);
        QFile::remove(record);
        bytes.chop(1);
        return bytes.split('\0');
    }
};

TEST_F(DeveloperApplicationsTest, EachIdentifierFindsItsFirstUsableEntry)
{
    const QByteArray terminal = "Categories=System;TerminalEmulator;\n";
    for (const char* id : {"org.gnome.Console.desktop", "org.gnome.Terminal.desktop", "org.kde.konsole.desktop",
                           "xfce4-terminal.desktop", "qterminal.desktop", "mate-terminal.desktop", "zterm.desktop"})
        entry(systemData, QString::fromLatin1(id), terminal);
    // A hidden user entry shadows the system's; a failing TryExec and another desktop's entry
    // are passed over.
    entry(systemData, QStringLiteral("code.desktop"));
    entry(dataHome, QStringLiteral("code.desktop"), "Hidden=true\n");
    entry(systemData, QStringLiteral("com.visualstudio.code.desktop"));
    entry(systemData, QStringLiteral("dev.zed.Zed.desktop"), "TryExec=/nonexistent/zed\n");
    entry(systemData, QStringLiteral("zed.desktop"));
    entry(systemData, QStringLiteral("cursor.desktop"), "OnlyShowIn=KDE;\n");
    entry(systemData, QStringLiteral("xed.desktop"));

    struct Row {
        const char* desktop;
        QString identifier;
        const char* expected;
    };
    const Row rows[] = {
        {"GNOME", DeveloperToolsUI::terminalIdentifier, "org.gnome.Console.desktop"},
        {"ubuntu:GNOME", DeveloperToolsUI::terminalIdentifier, "org.gnome.Console.desktop"},
        {"KDE", DeveloperToolsUI::terminalIdentifier, "org.kde.konsole.desktop"},
        {"XFCE", DeveloperToolsUI::terminalIdentifier, "xfce4-terminal.desktop"},
        {"LXQt", DeveloperToolsUI::terminalIdentifier, "qterminal.desktop"},
        {"MATE", DeveloperToolsUI::terminalIdentifier, "mate-terminal.desktop"},
        // No terminal of its own: the first terminal emulator by id.
        {"sway", DeveloperToolsUI::terminalIdentifier, "mate-terminal.desktop"},
        {"GNOME", vsCode, "com.visualstudio.code.desktop"},
        {"GNOME", zed, "zed.desktop"},
        {"GNOME", QStringLiteral("com.todesktop.230313mzl4w4u92"), ""},
        {"KDE", QStringLiteral("com.todesktop.230313mzl4w4u92"), "cursor.desktop"},
        {"GNOME", DeveloperToolsUI::warpIdentifier, ""},
        {"GNOME", xcode, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(found(applications(QString::fromLatin1(row.desktop)), row.identifier), QString::fromLatin1(row.expected))
            << row.desktop << " " << qPrintable(row.identifier);

    // GNOME's second terminal when its first is gone; Warp under its second id.
    QFile::remove(systemData + "/applications/org.gnome.Console.desktop");
    entry(dataHome, QStringLiteral("warp-terminal.desktop"));
    EXPECT_EQ(found(applications(QStringLiteral("GNOME")), DeveloperToolsUI::terminalIdentifier),
              QStringLiteral("org.gnome.Terminal.desktop"));
    EXPECT_EQ(found(applications(QStringLiteral("GNOME")), DeveloperToolsUI::warpIdentifier),
              QStringLiteral("warp-terminal.desktop"));
}

TEST_F(DeveloperApplicationsTest, AnApplicationExistsWhileItsEntryIsUsable)
{
    entry(dataHome, QStringLiteral("editor.desktop"));
    const DesktopDeveloperApplications apps = applications(QStringLiteral("GNOME"));
    const QUrl editor = QUrl::fromLocalFile(dataHome + "/applications/editor.desktop");
    EXPECT_TRUE(apps.exists(editor));
    entry(dataHome, QStringLiteral("editor.desktop"), "Hidden=true\n");
    EXPECT_FALSE(apps.exists(editor));
    writeFile(dataHome + "/applications/editor.desktop", "not an entry");
    EXPECT_FALSE(apps.exists(editor));
    QFile::remove(dataHome + "/applications/editor.desktop");
    EXPECT_FALSE(apps.exists(editor));
    EXPECT_FALSE(apps.exists(QUrl::fromLocalFile(dataHome + "/applications")));
}

TEST_F(DeveloperApplicationsTest, TheFolderIsTheWorkingFolderAndOneArgument)
{
    const QString folder = temp.file(QStringLiteral("it's $(touch pwned) \"x\" `id`"));
    makeDir(folder);
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray quoted = "\"" + QFile::encodeName(recorder) + "\"";
    struct Row {
        const char* id;
        QByteArray exec;
        QList<QByteArray> arguments;
    };
    const Row rows[] = {
        {"files.desktop", quoted + " --new-window %F", {"--new-window", path}},
        {"uris.desktop", quoted + " %U", {fileUrl(folder).toEncoded()}},
        {"one.desktop", quoted + " %f", {path}},
        // A code inside a quoted argument reaches the shell as one single-quoted word.
        {"shell.desktop", "sh -c \"exec \\\"" + QFile::encodeName(recorder) + "\\\" got %f\"", {"got", path}},
        {"plain.desktop", quoted, {}},
    };
    const DesktopDeveloperApplications apps = applications(QStringLiteral("GNOME"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        entry(dataHome, QString::fromLatin1(row.id), {}, row.exec);
        const QUrl application = QUrl::fromLocalFile(dataHome + "/applications/" + row.id);
        ASSERT_TRUE(apps.open(fileUrl(folder), application).ok());
        QList<QByteArray> expected{path};
        expected += row.arguments;
        EXPECT_EQ(recorded(), expected);
    }
    EXPECT_FALSE(QFileInfo::exists(temp.file(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(folder + "/pwned"));

    // A command line that cannot start, and an entry that went away, say so.
    entry(dataHome, QStringLiteral("missing.desktop"), {}, "dozi-no-such-program %F");
    const Status failed = apps.open(fileUrl(folder), QUrl::fromLocalFile(dataHome + "/applications/missing.desktop"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(),
              QStringLiteral("The application “missing.desktop” couldn’t be opened: No such file or directory"));
    const Status gone = apps.open(fileUrl(folder), QUrl::fromLocalFile(dataHome + "/applications/gone.desktop"));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().text(),
              QStringLiteral("The selected application is no longer available. Choose your editor again."));
}

} // namespace
