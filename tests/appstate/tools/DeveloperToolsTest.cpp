#include "FakeDeveloperTools.h"

#include "developer/PathCommandParser.h"
#include "support/TempDir.h"

#include <QThread>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

const QString notInstalled = QStringLiteral(" is not installed. Choose an installed editor or use Terminal.");
const QString noLongerAvailable = QStringLiteral("The selected application is no longer available. Choose your editor again.");

struct DeveloperToolsTest : ::testing::Test {
    TempDir temp;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    DeveloperToolsFakes fakes;
    std::shared_ptr<DeveloperToolsUI> tools;

    DeveloperToolsTest()
    {
        makeDir(temp.file(QStringLiteral("project/src")));
        writeFile(temp.file(QStringLiteral("project/notes.txt")), "x");
    }
    DeveloperToolsUI& make(bool installAll = true)
    {
        tools = fakes.make(defaults, installAll);
        return *tools;
    }
    QStringList alertTexts() const
    {
        QStringList texts;
        for (const ModalAlert& alert : fakes.alerts->shown) {
            EXPECT_EQ(alert.message, QStringLiteral("Couldn’t Open Developer Tool"));
            texts.append(alert.informativeText);
        }
        return texts;
    }
    std::vector<FakeDeveloperApplications::Opened> opened() const { return fakes.applications->openedSoFar(); }
};

TEST_F(DeveloperToolsTest, PathCommandsOpenTheirOwnApplication)
{
    struct Row {
        const char* text;
        bool command;
        QString identifier; // looked up and opened; empty: none
        QString alert;
    };
    const QString vsCode = QStringLiteral("com.microsoft.VSCode");
    const Row rows[] = {
        // The chosen editor (Zed) is never used for "code .".
        {" code .\n", true, vsCode, {}},
        {"cursor .", true, QStringLiteral("com.todesktop.230313mzl4w4u92"), {}},
        {"zed .", true, QStringLiteral("dev.zed.Zed"), {}},
        {"terminal", true, DeveloperToolsUI::terminalIdentifier, {}},
        {"terminal .", true, DeveloperToolsUI::terminalIdentifier, {}},
        {"warp .", true, {}, QStringLiteral("Warp") + notInstalled},
        {"xed .", true, {}, QStringLiteral("Xcode") + notInstalled},
        {"Terminal", false, {}, {}},
        {"code", false, {}, {}},
        {"code .  x", false, {}, {}},
        {"", false, {}, {}},
    };
    defaults->setValue(DeveloperToolsUI::editorKey, QStringLiteral("/apps/zed.desktop"));
    make();
    fakes.applications->installed.remove(DeveloperToolsUI::warpIdentifier);
    const QUrl folder = temp.url(QStringLiteral("project"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        fakes.alerts->shown.clear();
        fakes.applications->opened.clear();
        const bool command = tools->executePathInput(QString::fromUtf8(row.text), folder);
        EXPECT_EQ(command, row.command);
        if (command) {
            ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
        }
        const auto launched = opened();
        if (row.identifier.isEmpty()) {
            EXPECT_TRUE(launched.empty());
        } else {
            ASSERT_EQ(launched.size(), 1u);
            EXPECT_EQ(launched[0].application, DeveloperToolsFakes::appURL(row.identifier));
            EXPECT_EQ(launched[0].folder, folder);
        }
        EXPECT_EQ(alertTexts(), row.alert.isEmpty() ? QStringList() : QStringList{row.alert});
        if (!row.alert.isEmpty()) {
            EXPECT_EQ(tools->message(), std::optional<QString>(row.alert));
        }
    }
    // Lookups, checks and starts ran on the controller's worker.
    EXPECT_FALSE(fakes.applications->workerThreads.contains(QThread::currentThread()));
    EXPECT_EQ(tools->editorURL(), std::optional<QUrl>(QUrl::fromLocalFile(QStringLiteral("/apps/zed.desktop"))));
}

TEST_F(DeveloperToolsTest, TheLaunchTableNamesEachApplication)
{
    using T = DeveloperToolsUI::Tool;
    EXPECT_EQ(DeveloperToolsUI::tool(DeveloperPathIntent::terminal()), (T{"com.apple.Terminal", "Terminal"}));
    EXPECT_EQ(DeveloperToolsUI::tool(DeveloperPathIntent::warp()), (T{"dev.warp.Warp-Stable", "Warp"}));
    EXPECT_EQ(DeveloperToolsUI::tool(DeveloperPathIntent::editor(DeveloperEditor::visualStudioCode)),
              (T{"com.microsoft.VSCode", "Visual Studio Code"}));
    EXPECT_EQ(DeveloperToolsUI::tool(DeveloperPathIntent::editor(DeveloperEditor::cursor)),
              (T{"com.todesktop.230313mzl4w4u92", "Cursor"}));
    EXPECT_EQ(DeveloperToolsUI::tool(DeveloperPathIntent::editor(DeveloperEditor::xcode)), (T{"com.apple.dt.Xcode", "Xcode"}));
    EXPECT_EQ(DeveloperToolsUI::tool(DeveloperPathIntent::editor(DeveloperEditor::zed)), (T{"dev.zed.Zed", "Zed"}));
}

TEST_F(DeveloperToolsTest, TheEditorIsChosenOnceAndRemembered)
{
    make();
    const QUrl folder = temp.url(QStringLiteral("project"));
    const QUrl editor = QUrl::fromLocalFile(temp.file(QStringLiteral("editor.desktop")));

    // No editor: the chooser; cancelling it ends silently.
    tools->openEditor(folder);
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
    EXPECT_EQ(fakes.chooser->asked, 1);
    EXPECT_FALSE(tools->editorURL());
    EXPECT_FALSE(defaults->contains(DeveloperToolsUI::editorKey));
    EXPECT_TRUE(opened().empty());
    EXPECT_TRUE(fakes.alerts->shown.empty());

    // A choice opens the folder at once and is stored as a path.
    fakes.chooser->answer = editor;
    tools->openEditor(folder);
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(opened()[0].application, editor);
    EXPECT_EQ(defaults->stringValue(DeveloperToolsUI::editorKey), std::optional<QString>(editor.toLocalFile()));

    // A new controller (a relaunch) has it without asking.
    DeveloperToolsFakes again;
    again.applications = fakes.applications;
    auto relaunched = again.make(defaults);
    EXPECT_EQ(relaunched->editorURL(), std::optional<QUrl>(editor));
    relaunched->openEditor(folder);
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*relaunched));
    EXPECT_EQ(again.chooser->asked, 0);
    EXPECT_EQ(opened().size(), 2u);

    // Choosing again and cancelling keeps the choice.
    fakes.chooser->answer.reset();
    tools->chooseEditor();
    EXPECT_EQ(tools->editorURL(), std::optional<QUrl>(editor));
}

TEST_F(DeveloperToolsTest, FailuresAreOneAlertEach)
{
    const QUrl editor = QUrl::fromLocalFile(QStringLiteral("/apps/editor.desktop"));
    defaults->setValue(DeveloperToolsUI::editorKey, editor.toLocalFile());
    make();
    const QUrl folder = temp.url(QStringLiteral("project"));

    // A deleted editor: the alert, and the choice stays.
    fakes.applications->removed.insert(editor);
    tools->openEditor(folder);
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
    EXPECT_EQ(alertTexts(), QStringList{noLongerAvailable});
    EXPECT_EQ(tools->editorURL(), std::optional<QUrl>(editor));
    EXPECT_EQ(defaults->stringValue(DeveloperToolsUI::editorKey), std::optional<QString>(editor.toLocalFile()));
    EXPECT_EQ(fakes.chooser->asked, 0);
    fakes.applications->removed.clear();

    // The application is checked before the location.
    fakes.alerts->shown.clear();
    fakes.applications->removed.insert(editor);
    tools->openEditor(temp.url(QStringLiteral("gone")));
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
    EXPECT_EQ(alertTexts(), QStringList{noLongerAvailable});
    fakes.applications->removed.clear();

    // A deleted location.
    fakes.alerts->shown.clear();
    tools->launch(temp.url(QStringLiteral("gone")), DeveloperToolsUI::terminalIdentifier, DeveloperToolsUI::terminalName);
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("This location is no longer available.")});

    // A file opens the folder holding it.
    fakes.alerts->shown.clear();
    tools->openEditor(temp.url(QStringLiteral("project/notes.txt")));
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(opened()[0].folder, folder);
    EXPECT_TRUE(fakes.alerts->shown.empty());

    // A start that fails shows the launcher's words.
    const QString failure = QStringLiteral("The application “Editor” couldn’t be opened: No such file or directory");
    fakes.applications->failure = failure;
    tools->openEditor(folder);
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
    EXPECT_EQ(alertTexts(), QStringList{failure});
    EXPECT_EQ(tools->message(), std::optional<QString>(failure));
}

} // namespace
} // namespace dozi::test
