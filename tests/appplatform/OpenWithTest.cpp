#include "common/FileUrl.h"
#include "platform/ApplicationLauncher.h"
#include "platform/DesktopEntry.h"
#include "platform/ExecCommand.h"
#include "platform/MimeAppsIndex.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace dozi;
using namespace dozi::test;

namespace {

// XDG folders of the test's own: user and system data and configuration, a current desktop.
struct XdgTree : ::testing::Test {
    TempDir temp;
    QString dataHome = temp.file(QStringLiteral("share"));
    QString systemData = temp.file(QStringLiteral("usr-share"));
    QString configHome = temp.file(QStringLiteral("config"));
    QString systemConfig = temp.file(QStringLiteral("etc-xdg"));

    XdgTree()
    {
        for (const QString& folder : {dataHome + "/applications", systemData + "/applications", configHome, systemConfig})
            QDir().mkpath(folder);
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, bytes);
    }
    // An application entry; `extra` holds further lines.
    void app(const QString& folder, const QString& relative, const QByteArray& name, const QByteArray& types,
             const QByteArray& extra = {})
    {
        write(folder + "/applications/" + relative, "[Desktop Entry]\nType=Application\nName=" + name
                                                        + "\nExec=true %F\nMimeType=" + types + "\n" + extra);
    }
    std::unique_ptr<MimeAppsIndex> index(const QString& desktop = QStringLiteral("GNOME")) const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), temp.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), systemData);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), systemConfig);
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        return std::make_unique<MimeAppsIndex>(MimeAppsIndex::Paths::from(environment),
                                               MimeAppsIndex::Reading::from(environment));
    }
    static QStringList names(const std::vector<DesktopEntry>& entries)
    {
        QStringList result;
        for (const DesktopEntry& entry : entries)
            result.append(entry.name);
        return result;
    }
};

TEST_F(XdgTree, OpenWithListsTheHandlersInLookupOrder)
{
    app(systemData, "alpha.desktop", "Alpha", "text/plain;");
    app(systemData, "beta.desktop", "Beta", "text/plain;");
    app(systemData, "gamma.desktop", "Gamma", "image/png;");
    app(systemData, "hidden.desktop", "Hidden", "text/plain;", "Hidden=true\n");
    app(systemData, "masked.desktop", "Masked", "text/plain;");
    app(dataHome, "masked.desktop", "Masked", "text/plain;", "Hidden=true\n");
    app(systemData, "tryexec.desktop", "Missing", "text/plain;", "TryExec=/nonexistent/tool\n");
    app(systemData, "present.desktop", "Present", "text/plain;", "TryExec=sh\n");
    app(systemData, "kde.desktop", "KDE only", "text/plain;", "OnlyShowIn=KDE;\n");
    app(systemData, "notgnome.desktop", "Not GNOME", "text/plain;", "NotShowIn=GNOME;\n");
    app(systemData, "removed.desktop", "Removed", "text/plain;");
    app(systemData, "vendor/tool.desktop", "Vendor Tool", "text/plain;");
    app(systemData, "broken.desktop", "Broken", "text/plain;", "");
    write(systemData + "/applications/broken.desktop", "[Desktop Entry]\nType=Application\nName=Broken\nExec=a \"b\nMimeType=text/plain;\n");
    write(systemData + "/applications/notanapp.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=x\nMimeType=text/plain;\n");
    write(systemData + "/applications/localised.desktop",
          "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\nExec=v %u\nMimeType=text/plain;\n");
    // Defaults: the desktop's own list before the plain one; added entries; a removal in the
    // user's list hides what the system's list adds.
    write(configHome + "/gnome-mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop;\n");
    write(configHome + "/mimeapps.list",
          "[Default Applications]\ntext/plain=gone.desktop;present.desktop\n[Removed Associations]\ntext/plain=removed.desktop;\n");
    write(systemData + "/applications/mimeapps.list",
          "[Added Associations]\ntext/plain=gamma.desktop;removed.desktop;\n");
    // An unreadable list is passed over.
    write(systemConfig + "/mimeapps.list", "[Default Applications]\ntext/plain=alpha.desktop;\n");
    chmod(QFile::encodeName(systemConfig + "/mimeapps.list").constData(), 0);
    const bool readable = QFile(systemConfig + "/mimeapps.list").open(QIODevice::ReadOnly);

    const auto index = this->index();
    const QStringList expected{"Beta", "Present", "Gamma", "Alpha", "Betrachter", "Vendor Tool"};
    if (!readable) {
        EXPECT_EQ(names(index->applications(QStringLiteral("text/plain"))), expected);
    } else {
        // As root the list is read: its default comes after the user's.
        EXPECT_EQ(names(index->applications(QStringLiteral("text/plain"))),
                  (QStringList{"Beta", "Present", "Alpha", "Gamma", "Betrachter", "Vendor Tool"}));
    }
    const auto all = index->applications(QStringLiteral("text/plain"));
    const auto vendor = std::find_if(all.begin(), all.end(), [](const DesktopEntry& e) { return e.name == "Vendor Tool"; });
    ASSERT_NE(vendor, all.end());
    EXPECT_EQ(vendor->id, QStringLiteral("vendor-tool.desktop"));

    // An ancestor's handler: C source is text.
    EXPECT_TRUE(names(index->applications(QUrl::fromLocalFile("/x/main.c"), false)).contains("Alpha"));
    EXPECT_EQ(MimeAppsIndex::mimeTypeFor(QUrl::fromLocalFile("/x/main.c"), false), QStringLiteral("text/x-csrc"));
    EXPECT_EQ(MimeAppsIndex::mimeTypeFor(QUrl::fromLocalFile("/x/Folder.txt"), true), QStringLiteral("inode/directory"));
    EXPECT_EQ(MimeAppsIndex::mimeTypeFor(QUrl::fromLocalFile("/x/noextension"), false),
              QStringLiteral("application/octet-stream"));
    // No handler: nothing.
    EXPECT_TRUE(index->applications(QStringLiteral("application/x-nothing-claims-this")).empty());
    // Another desktop sees its own entries and the plain list's default.
    EXPECT_EQ(names(this->index(QStringLiteral("KDE"))->applications(QStringLiteral("text/plain"))).mid(0, 2),
              (QStringList{"Present", readable ? "Alpha" : "Gamma"}));
    EXPECT_TRUE(names(this->index(QStringLiteral("KDE"))->applications(QStringLiteral("text/plain"))).contains("KDE only"));
}

TEST_F(XdgTree, TheIndexIsBuiltAgainOnlyWhenSomethingChanged)
{
    app(systemData, "alpha.desktop", "Alpha", "text/plain;");
    const auto index = this->index();
    EXPECT_EQ(names(index->applications(QStringLiteral("text/plain"))), QStringList{"Alpha"});
    EXPECT_EQ(names(index->applications(QStringLiteral("text/plain"))), QStringList{"Alpha"});
    EXPECT_EQ(index->builds(), 1u);
    // A new entry in a new subfolder, then a list's change.
    app(dataHome, "sub/new.desktop", "New", "text/plain;");
    EXPECT_EQ(names(index->applications(QStringLiteral("text/plain"))), (QStringList{"Alpha", "New"}));
    write(configHome + "/mimeapps.list", "[Default Applications]\ntext/plain=sub-new.desktop;\n");
    EXPECT_EQ(names(index->applications(QStringLiteral("text/plain"))), (QStringList{"New", "Alpha"}));
    EXPECT_EQ(index->builds(), 3u);
    // An entry edited in place (its time set apart: a clock tick can be coarser than a test).
    app(systemData, "alpha.desktop", "Alpha", "image/png;");
    const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(systemData + "/applications/alpha.desktop").constData(), later, 0), 0);
    EXPECT_EQ(names(index->applications(QStringLiteral("text/plain"))), QStringList{"New"});
}

TEST(DesktopEntry, ValuesListsAndLocalisedNames)
{
    const auto entry = DesktopEntry::parse("# comment\n[Desktop Entry]\nType = Application\nName=Edit\\sor\n"
                                           "Name[de_DE@euro]=Euro\nName[de]=Bearbeiter\nIcon=/icons/e.png\n"
                                           "Exec=edit %f\nMimeType=text/plain;a\\;b;;\nTerminal=true\n"
                                           "[Desktop Action New]\nName=Other\n",
                                           "e.desktop", "/a/e.desktop", "de_DE.UTF-8@euro");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, QStringLiteral("Euro"));
    EXPECT_EQ(entry->mimeTypes, (QStringList{"text/plain", "a;b"}));
    EXPECT_TRUE(entry->terminal);
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Edit\\sor\nExec=e\n", "e", "p", "C")->name,
              QStringLiteral("Edit or"));
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=E\nName[de]=D\nExec=e\n", "e", "p", "de_AT")->name,
              QStringLiteral("D"));
    // Not an application, no Exec, or another group first: nothing.
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Link\nExec=e\n", "e", "p", ""));
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=x\n", "e", "p", ""));
    EXPECT_FALSE(DesktopEntry::parse("[Other]\n[Desktop Entry]\nType=Application\nExec=e\n", "e", "p", ""));
}

DesktopEntry entryWith(const QString& exec, bool terminal = false)
{
    DesktopEntry entry;
    entry.id = QStringLiteral("editor.desktop");
    entry.path = QStringLiteral("/usr/share/applications/editor.desktop");
    entry.name = QStringLiteral("Editor");
    entry.icon = QStringLiteral("accessories-text-editor");
    entry.exec = exec;
    entry.terminal = terminal;
    return entry;
}

using Lines = QList<ExecCommand::Argv>;

TEST(ExecCommand, FieldCodesAndQuoting)
{
    const QList<QUrl> two{QUrl::fromLocalFile("/d/a b.txt"), QUrl::fromLocalFile("/d/c\"d.txt")};
    const struct {
        const char* exec;
        std::optional<Lines> expected;
    } table[] = {
        {"edit %f", Lines{{"edit", "/d/a b.txt"}, {"edit", "/d/c\"d.txt"}}},
        {"edit --file=%f -n", Lines{{"edit", "--file=/d/a b.txt", "-n"}, {"edit", "--file=/d/c\"d.txt", "-n"}}},
        {"edit %F", Lines{{"edit", "/d/a b.txt", "/d/c\"d.txt"}}},
        {"edit %U", Lines{{"edit", "file:///d/a%20b.txt", "file:///d/c%22d.txt"}}},
        {"edit %u", Lines{{"edit", "file:///d/a%20b.txt"}, {"edit", "file:///d/c%22d.txt"}}},
        {"edit", Lines{{"edit"}}},
        {"\"/opt/my editor/run\" \"two words\" \"quote \\\" and \\\\ and \\$\" %F",
         Lines{{"/opt/my editor/run", "two words", "quote \" and \\ and $", "/d/a b.txt", "/d/c\"d.txt"}}},
        {"edit   spaced", Lines{{"edit", "spaced"}}},
        {"edit 100%% %i %c %k %F", Lines{{"edit", "100%", "--icon", "accessories-text-editor", "Editor",
                                          "/usr/share/applications/editor.desktop", "/d/a b.txt", "/d/c\"d.txt"}}},
        {"edit %d %D %n %N %v %m %F", Lines{{"edit", "/d/a b.txt", "/d/c\"d.txt"}}},
        {"sh -c \"cat %f > out\"", Lines{{"sh", "-c", "cat '/d/a b.txt' > out"}, {"sh", "-c", "cat '/d/c\"d.txt' > out"}}},
        {"sh -c \"cat %F; echo %c %%\"", Lines{{"sh", "-c", "cat '/d/a b.txt' '/d/c\"d.txt'; echo 'Editor' %"}}},
        {"sh -c \"%U\"", Lines{{"sh", "-c", "'file:///d/a%20b.txt' 'file:///d/c%22d.txt'"}}},
        {"edit \"unbalanced", std::nullopt},
        {"edit a|b", std::nullopt},
        {"edit $HOME", std::nullopt},
        {"edit 'single'", std::nullopt},
        {"edit %z", std::nullopt},
        {"edit x%F", std::nullopt},
        {"edit %", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : table)
        EXPECT_EQ(ExecCommand::expand(entryWith(QString::fromUtf8(row.exec)), two), row.expected) << row.exec;
    // No files: the file codes give nothing; a terminal entry runs in the terminal.
    EXPECT_EQ(ExecCommand::expand(entryWith("edit %f --x"), {}), (Lines{{"edit", "--x"}}));
    EXPECT_EQ(ExecCommand::expand(entryWith("vim %F", true), {two.first()}),
              (Lines{{"x-terminal-emulator", "-e", "vim", "/d/a b.txt"}}));
    // A name that is not UTF-8 goes as its bytes.
    const QUrl odd = fileUrlFromBytes(QByteArray("/d/caf\xe9.txt"));
    EXPECT_EQ(ExecCommand::expand(entryWith("edit %f"), {odd}), (Lines{{"edit", QByteArray("/d/caf\xe9.txt")}}));
    EXPECT_EQ(ExecCommand::shellQuoted("it's"), QByteArray("'it'\\''s'"));
}

// The recorder writes its arguments, each ended by a NUL byte, to a file named by its pid.
struct Launching : ::testing::Test {
    TempDir temp;
    QString out = temp.file(QStringLiteral("out"));
    QString recorder = temp.file(QStringLiteral("record.sh"));

    Launching()
    {
        makeDir(out);
        writeFile(recorder, QByteArray("#!/bin/sh\nf=") + QFile::encodeName(out)
                                + "/$$\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f.part\"\nmv \"$f.part\" \"$f\"\n");
        chmod(QFile::encodeName(recorder).constData(), 0755);
    }
    QList<QList<QByteArray>> recorded(int count)
    {
        QDeadlineTimer deadline(10000);
        QStringList files;
        while (!deadline.hasExpired()) {
            files = QDir(out).entryList({QStringLiteral("[0-9]*")}, QDir::Files);
            files.erase(std::remove_if(files.begin(), files.end(), [](const QString& f) { return f.endsWith(".part"); }),
                        files.end());
            if (files.size() >= count)
                break;
            QThread::msleep(10);
        }
        QList<QList<QByteArray>> runs;
        for (const QString& file : files) {
            QByteArray bytes = readFile(out + "/" + file);
            bytes.chop(1);
            runs.append(bytes.split('\0'));
        }
        std::sort(runs.begin(), runs.end());
        return runs;
    }
};

TEST_F(Launching, ArgumentsArriveAsTheirBytes)
{
    const QList<QUrl> files{fileUrlFromBytes("/d/with space.txt"), fileUrlFromBytes("/d/quo\"te's.txt"),
                            fileUrlFromBytes("/d/-leading.txt"), fileUrlFromBytes(QByteArray("/d/caf\xe9.txt"))};
    ASSERT_TRUE(ApplicationLauncher::launch(entryWith(QStringLiteral("\"") + recorder + "\" %F"), files).ok());
    QList<QByteArray> expected;
    for (const QUrl& url : files)
        expected.append(pathBytes(url));
    EXPECT_EQ(recorded(1), (QList<QList<QByteArray>>{expected}));
}

// Hostile names through every way an entry can name its file: the program receives the exact
// name and nothing the name spells out runs (a run would leave a file in the working folder).
TEST_F(Launching, HostileNamesNeverBecomeCommands)
{
    const QString work = temp.file(QStringLiteral("work"));
    makeDir(work);
    const QByteArray names[] = {
        "report $(touch${IFS}pwned).txt",
        "a`touch pwned`b",
        "x; touch pwned",
        "q\"; touch pwned; \"",
        "it's'; touch pwned; '",
        "back\\'; touch pwned #\\",
        "line\ntouch pwned\n",
        "-rf --version",
        "caf\xe9 \xff$(touch pwned)",
    };
    const QByteArray shell = "sh -c \"exec \\\"" + QFile::encodeName(recorder) + "\\\" got %f\"";
    const QByteArray direct = "\"" + QFile::encodeName(recorder) + "\"";
    for (const QByteArray& name : names) {
        const QUrl url = fileUrlFromBytes(QFile::encodeName(work) + "/" + name);
        const QByteArray path = pathBytes(url);
        const struct {
            QByteArray exec;
            QList<QByteArray> received;
        } forms[] = {
            {direct + " %f", {path}},
            {direct + " %F", {path}},
            {direct + " %u", {url.toEncoded(QUrl::FullyEncoded)}},
            {shell, {"got", path}},
            {direct + " --file=%f", {"--file=" + path}},
        };
        for (const auto& form : forms) {
            SCOPED_TRACE(form.exec.toStdString() + " with " + name.toStdString());
            ASSERT_TRUE(ApplicationLauncher::launch(entryWith(QString::fromUtf8(form.exec)), {url},
                                                    QFile::encodeName(work))
                            .ok());
            EXPECT_EQ(recorded(1), (QList<QList<QByteArray>>{form.received}));
            for (const QString& file : QDir(out).entryList(QDir::Files))
                QFile::remove(out + "/" + file);
            EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        }
    }
}

TEST_F(Launching, OneProcessPerFileAndFailuresInWords)
{
    const QList<QUrl> files{fileUrlFromBytes("/d/a.txt"), fileUrlFromBytes("/d/b.txt")};
    ASSERT_TRUE(ApplicationLauncher::launch(entryWith(recorder + " -x %f"), files).ok());
    EXPECT_EQ(recorded(2), (QList<QList<QByteArray>>{{"-x", "/d/a.txt"}, {"-x", "/d/b.txt"}}));

    const Status failed = ApplicationLauncher::launch(entryWith(QStringLiteral("dozi-no-such-program %f")), files);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(),
              QStringLiteral("The application “Editor” couldn’t be opened: No such file or directory"));
}

} // namespace
