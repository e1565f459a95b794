#include "AppModelFixture.h"

#include "common/FileUrl.h"
#include "platform/MountTable.h"
#include "platform/TrashLocations.h"
#include "state/services/MainThread.h"
#include "state/tools/PreviewController.h"

#include <QFile>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include <sys/mount.h>

// The table's rows name only the fields that matter to them; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace dozi::test {
namespace {

using namespace std::chrono_literals;
using K = FileCommand::Kind;

struct RecordingPanel : PreviewPanel {
    void setDataSource(PreviewController* source) override { this->source = source; }
    void reloadData() override { ++reloads; }
    void setCurrentIndex(int index) override { current = index; }
    void bringToFront() override { ++shown; }
    PreviewController* source = nullptr;
    int reloads = 0;
    int current = -1;
    int shown = 0;
};

struct RecordingPicker : SharePicker {
    void share(const QList<QUrl>& urls, AppModel* model) override { calls.push_back({urls, model}); }
    std::vector<std::pair<QList<QUrl>, AppModel*>> calls;
};

struct ScriptedChooser : FolderChooser {
    void chooseFolder(std::function<void(std::optional<QUrl>)> done, const QString&, const QString&) override
    {
        ++asked;
        done(answer);
    }
    std::optional<QUrl> answer;
    int asked = 0;
};

struct DispatchTest : AppModelFixture {
    DispatchTest()
    {
        scripted = std::make_shared<ScriptedGateway>();
        context->gateway = scripted;
        panel = std::make_shared<RecordingPanel>();
        context->preview = std::make_shared<PreviewController>();
        context->preview->setPanel(panel);
        picker = std::make_shared<RecordingPicker>();
        context->sharePicker = picker;
        chooser = std::make_shared<ScriptedChooser>();
        context->folderChooser = chooser;
        tools = context->developerTools;
        developer.chooser->answer = editorApp;
        makeDir(temp.file(QStringLiteral("cmd/Folder")));
        makeDir(temp.file(QStringLiteral("cmd/Bundle.app")));
        writeFile(temp.file(QStringLiteral("cmd/file.txt")), "x");
        makeDir(temp.file(QStringLiteral("other")));
    }

    static bool listed(PaneModel* pane) { return !pane->isLoading() && pane->loadedLocation() == std::optional<QUrl>(pane->location()); }

    // A split tab on "cmd" (the other pane on "other"), with the folder, the package (marked
    // by hand: Linux has none) and the file selected.
    std::unique_ptr<AppModel> fixtureModel(bool select = true)
    {
        auto window = model(temp.url(QStringLiteral("cmd")));
        window->toggleSplit();
        window->tabs()[0].second->navigate(temp.url(QStringLiteral("other")), true);
        PaneModel* pane = window->activePane();
        EXPECT_TRUE(waitFor([&] { return listed(pane) && listed(window->tabs()[0].second); }));
        std::vector<FileEntry> entries = pane->entries().toVector();
        QSet<QString> ids;
        for (FileEntry& entry : entries) {
            if (entry.name == QLatin1String("Bundle.app"))
                entry.isPackage = true;
            ids.insert(entry.id());
        }
        pane->setEntries(entries);
        if (select)
            pane->setSelection(ids);
        return window;
    }

    std::shared_ptr<ScriptedGateway> scripted;
    std::shared_ptr<RecordingPanel> panel;
    std::shared_ptr<RecordingPicker> picker;
    std::shared_ptr<ScriptedChooser> chooser;
    std::shared_ptr<DeveloperToolsUI> tools;
    const QUrl editorApp = QUrl::fromLocalFile(QStringLiteral("/apps/editor.desktop"));

    // The folders opened once the launches asked for have ended.
    std::vector<FakeDeveloperApplications::Opened> opened()
    {
        EXPECT_TRUE(DeveloperToolsFakes::waitForLaunches(*tools));
        return developer.applications->openedSoFar();
    }
};

struct Expected {
    std::optional<AppSheet> sheet;
    std::optional<OperationKind> plan;
    bool destination = false; // the command pane's folder
    bool review = false;
    std::function<void(DispatchTest&, AppModel&)> check;
};

TEST_F(DispatchTest, EveryCommandDoesWhatTheTableSays)
{
    const QUrl cmd = temp.url(QStringLiteral("cmd"));
    const QUrl folderUrl = temp.url(QStringLiteral("cmd/Folder"));
    FileOperationPlan reviewed;
    reviewed.id = QUuid::createUuid();
    reviewed.kind = OperationKind::rename;

    const std::vector<std::pair<K, Expected>> rows = {
        {K::reviewOperation, {.check = [&](DispatchTest&, AppModel& m) {
             EXPECT_EQ(m.reviewPlan()->id, reviewed.id);
             EXPECT_FALSE(bool(m.reviewValidation));
         }}},
        {K::open, {.check = [&](DispatchTest& t, AppModel& m) {
             EXPECT_EQ(m.tabs().size(), 2u);
             EXPECT_TRUE(waitFor([&] { return t.opener->opened.size() == 2u; }));
         }}},
        {K::preview, {.check = [&](DispatchTest& t, AppModel& m) {
             EXPECT_EQ(t.panel->shown, 1);
             EXPECT_EQ(t.context->preview->count(), int(m.activePane()->displayedEntries().size()));
         }}},
        {K::rename, {.sheet = AppSheet::rename}},
        {K::copy, {.check = [](DispatchTest& t, AppModel& m) {
             EXPECT_EQ(m.status(), std::optional<QString>(QStringLiteral("Copied 3 items")));
             EXPECT_EQ(t.pasteboard->urls.size(), 3);
         }}},
        {K::cut, {.check = [](DispatchTest& t, AppModel&) { EXPECT_TRUE(t.context->clipboard->pendingMove()); }}},
        {K::paste, {.plan = OperationKind::copy, .destination = true}},
        {K::movePaste, {.plan = OperationKind::move, .destination = true}},
        {K::duplicate, {.plan = OperationKind::duplicate}},
        {K::trash, {.plan = OperationKind::trash}},
        {K::newFolder, {.sheet = AppSheet::newFolder}},
        {K::info, {.check = [](DispatchTest&, AppModel& m) { EXPECT_TRUE(m.showInspector()); }}},
        {K::share, {.check = [](DispatchTest& t, AppModel& m) {
             ASSERT_EQ(t.picker->calls.size(), 1u);
             EXPECT_EQ(t.picker->calls[0].first.size(), 3);
             EXPECT_EQ(t.picker->calls[0].second, &m);
         }}},
        {K::tags, {.sheet = AppSheet::tags}},
        {K::alias, {.plan = OperationKind::alias, .destination = true}},
        {K::compress, {.plan = OperationKind::compressZIP, .destination = true}},
        {K::extract, {.plan = OperationKind::extractZIP, .destination = true, .review = true}},
        {K::appearance, {.sheet = AppSheet::appearance}},
        {K::favourite, {.check = [&](DispatchTest&, AppModel& m) {
             EXPECT_EQ(std::count(m.favourites().begin(), m.favourites().end(), folderUrl), 1);
         }}},
        {K::undo, {.check = [](DispatchTest& t, AppModel&) { EXPECT_EQ(t.scripted->histories.size(), 2u); }}},
        {K::newWorkspace, {.sheet = AppSheet::workspace}},
        {K::tidy, {.sheet = AppSheet::tidy}},
        {K::smartClean, {.sheet = AppSheet::smartClean}},
        {K::spaceReview, {.sheet = AppSheet::duplicates}},
        {K::creativeTools, {.sheet = AppSheet::creativeTools}},
        {K::activity, {.sheet = AppSheet::activity, .check = [](DispatchTest& t, AppModel&) {
             EXPECT_EQ(t.scripted->histories.size(), 2u);
         }}},
        {K::quickActions, {.sheet = AppSheet::commands}},
        {K::viewOptions, {.sheet = AppSheet::viewOptions}},
        {K::editPath, {}},
        {K::search, {}},
        {K::connect, {.sheet = AppSheet::connect}},
        {K::chooseFolder, {.check = [](DispatchTest& t, AppModel&) { EXPECT_EQ(t.chooser->asked, 1); }}},
        {K::increaseIconSize, {.check = [](DispatchTest&, AppModel& m) { EXPECT_EQ(m.activePane()->preferences().iconSize, 136); }}},
        {K::decreaseIconSize, {.check = [](DispatchTest&, AppModel& m) { EXPECT_EQ(m.activePane()->preferences().iconSize, 104); }}},
        {K::crossPaneCopy, {.plan = OperationKind::copy, .check = [&](DispatchTest& t, AppModel&) {
             EXPECT_EQ(t.scripted->plans.back().destination, std::optional<QUrl>(temp.url(QStringLiteral("other"))));
         }}},
        {K::crossPaneMove, {.plan = OperationKind::move, .review = true, .check = [&](DispatchTest& t, AppModel&) {
             EXPECT_EQ(t.scripted->plans.back().destination, std::optional<QUrl>(temp.url(QStringLiteral("other"))));
         }}},
        {K::switchPane, {.check = [](DispatchTest&, AppModel& m) { EXPECT_TRUE(m.secondaryActive()); }}},
        {K::swapPanes, {.check = [](DispatchTest&, AppModel& m) { EXPECT_TRUE(m.secondaryActive()); }}},
        {K::terminal, {.check = [&](DispatchTest& t, AppModel&) {
             const auto opened = t.opened();
             ASSERT_EQ(opened.size(), 1u);
             EXPECT_EQ(opened[0].folder, folderUrl);
             EXPECT_EQ(opened[0].application, DeveloperToolsFakes::appURL(DeveloperToolsUI::terminalIdentifier));
         }}},
        {K::editor, {.check = [&](DispatchTest& t, AppModel&) {
             const auto opened = t.opened();
             ASSERT_EQ(opened.size(), 1u);
             EXPECT_EQ(opened[0].folder, folderUrl);
             EXPECT_EQ(opened[0].application, t.editorApp);
         }}},
    };
    ASSERT_EQ(rows.size(), size_t(FileCommand::kindCount));

    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& [kind, expected] = rows[i];
        ASSERT_EQ(int(kind), int(i)) << "rows follow the table's order";
        SCOPED_TRACE(testing::Message() << "command " << i);
        opener->opened.clear();
        panel->shown = 0;
        picker->calls.clear();
        chooser->asked = 0;
        developer.applications->opened.clear();
        pasteboard->urls = {temp.url(QStringLiteral("cmd/file.txt"))};
        ++pasteboard->count;
        (void)store->remove(PaneModel::viewRecordKey(cmd));
        auto window = fixtureModel();
        spin(10ms);
        scripted->plans.clear();
        scripted->histories.resize(1);
        int editPath = 0, search = 0;
        QObject::connect(window.get(), &AppModel::editPathRequested, [&] { ++editPath; });
        QObject::connect(window.get(), &AppModel::searchRequested, [&] { ++search; });
        int focus = 0;
        QObject::connect(window->tabs()[0].second, &PaneModel::focusRequested, [&] { ++focus; });

        FileCommand command = kind == K::reviewOperation ? FileCommand::reviewOperation(reviewed) : FileCommand::make(kind);
        window->reviewValidation = [] { return QtFuture::makeReadyFuture(Status()); };
        window->perform(command);
        spin(10ms);

        EXPECT_EQ(window->sheet(), expected.sheet);
        if (expected.plan) {
            ASSERT_EQ(scripted->plans.size(), 1u);
            const ScriptedGateway::PlanCall& call = scripted->plans[0];
            EXPECT_EQ(call.kind, *expected.plan);
            EXPECT_EQ(call.collision, CollisionPolicy::keepBoth);
            EXPECT_TRUE(call.tags.isEmpty());
            EXPECT_FALSE(call.newName.has_value());
            if (expected.destination) {
                EXPECT_EQ(call.destination, std::optional<QUrl>(cmd));
            }
            if (kind != K::paste && kind != K::movePaste) {
                EXPECT_EQ(call.sources.size(), 3);
            }
            ScriptedGateway::resolve(call.promise, Result<FileOperationPlan>(Error::invalid(QStringLiteral("stop"))));
            spin(10ms);
            EXPECT_EQ(bool(window->reviewValidation), false);
            (void)expected.review;
        } else if (kind != K::reviewOperation) {
            EXPECT_TRUE(scripted->plans.empty());
        }
        EXPECT_EQ(editPath, kind == K::editPath ? 1 : 0);
        EXPECT_EQ(search, kind == K::search ? 1 : 0);
        EXPECT_EQ(focus, kind == K::switchPane ? 1 : 0);
        if (expected.check)
            expected.check(*this, *window);
        settle(*window);
    }
}

// Items already in a Trash are left out of a move to the Trash however many are selected (a
// long selection is sorted out on the pool); the plan keeps the display order.
TEST_F(DispatchTest, TheTrashLeavesOutItemsAlreadyInATrash)
{
    const QByteArray folder = pathBytes(temp.url(QStringLiteral("cmd")));
    const QByteArray trashed = folder + '/' + TrashLocations::ownTrashName() + "/files/";
    struct Row {
        int items;
        int everyInTrash; // every n-th item lies in a Trash (1: all of them)
        bool byPosition;  // selected as Select All does (a long one's URLs are gathered on the pool)
    };
    for (const Row row : {Row{5, 2, false}, Row{2, 1, false}, Row{2500, 7, false}, Row{1500, 1, false},
                          Row{5, 2, true}, Row{2500, 7, true}, Row{1500, 1, true}}) {
        SCOPED_TRACE(testing::Message() << row.items << " items" << (row.byPosition ? " by position" : ""));
        auto window = fixtureModel(false);
        PaneModel* pane = window->activePane();
        std::vector<FileEntry> entries;
        QList<QUrl> outside;
        QSet<QString> ids;
        for (int i = 0; i < row.items; ++i) {
            const QByteArray name = QByteArray("item-") + QByteArray::number(i).rightJustified(5, '0');
            const bool inTrash = i % row.everyInTrash == 0;
            const QUrl url = fileUrlFromBytes((inTrash ? trashed : folder + '/') + name);
            entries.emplace_back(QStringLiteral("1:%1:x").arg(i), url, QString::fromLatin1(name), false, false, false,
                                 1, std::nullopt, std::nullopt, FileKind(FileKind::other), FileAvailability::local,
                                 QStringList(), true, false);
            ids.insert(entries.back().id());
            if (!inTrash)
                outside.append(url);
        }
        pane->setEntries(entries);
        if (row.byPosition) {
            PositionSet all(row.items);
            all.selectAll();
            pane->selectDisplayed(all);
        } else {
            pane->setSelection(ids);
        }
        scripted->plans.clear();
        window->perform(FileCommand::make(K::trash));
        if (outside.isEmpty()) {
            EXPECT_TRUE(waitFor([&] { return window->status() == std::optional<QString>(AppModel::alreadyInTrashStatus); }));
            EXPECT_TRUE(scripted->plans.empty());
        } else {
            ASSERT_TRUE(waitFor([&] { return !scripted->plans.empty(); }));
            EXPECT_EQ(scripted->plans[0].kind, OperationKind::trash);
            EXPECT_EQ(scripted->plans[0].sources, outside);
            ScriptedGateway::resolve(scripted->plans[0].promise,
                                     Result<FileOperationPlan>(Error::invalid(QStringLiteral("stop"))));
        }
        settle(*window);
    }
}

TEST_F(DispatchTest, ReviewFlagsAndTheRouter)
{
    struct Row {
        K kind;
        bool review;
    };
    for (const Row& row : {Row{K::extract, true}, Row{K::compress, false}, Row{K::alias, false},
                           Row{K::duplicate, false}, Row{K::trash, false}, Row{K::crossPaneMove, true},
                           Row{K::crossPaneCopy, false}}) {
        auto window = fixtureModel();
        scripted->plans.clear();
        window->perform(FileCommand::make(row.kind));
        ASSERT_EQ(scripted->plans.size(), 1u);
        FileOperationPlan planned;
        planned.id = QUuid::createUuid();
        planned.kind = scripted->plans[0].kind;
        ScriptedGateway::resolve(scripted->plans[0].promise, Result<FileOperationPlan>(planned));
        spin(20ms);
        EXPECT_EQ(window->reviewPlan().has_value(), row.review) << int(row.kind);
        EXPECT_EQ(scripted->executed.size(), row.review ? 0u : 1u) << int(row.kind);
        scripted->executed.clear();
        settle(*window);
    }

    // With a router every kind goes there and the model is unchanged.
    auto window = fixtureModel();
    std::vector<K> routed;
    window->commandRouter = [&](const FileCommand& command) { routed.push_back(command.kind); };
    scripted->plans.clear();
    for (int i = 0; i < FileCommand::kindCount; ++i)
        window->perform(i == 0 ? FileCommand::reviewOperation(FileOperationPlan()) : FileCommand::make(K(i)));
    spin(10ms);
    EXPECT_EQ(int(routed.size()), FileCommand::kindCount);
    EXPECT_FALSE(window->sheet().has_value());
    EXPECT_FALSE(window->reviewPlan().has_value());
    EXPECT_EQ(window->tabs().size(), 1u);
    EXPECT_TRUE(scripted->plans.empty());
    settle(*window);
}

TEST_F(DispatchTest, GuardsTargetsAndTheColumnPane)
{
    auto window = fixtureModel(false);
    PaneModel* pane = window->activePane();
    // Empty selection: no plans, no tags or rename sheet, no share.
    for (K kind : {K::duplicate, K::trash, K::alias, K::compress, K::extract, K::tags, K::rename, K::share})
        window->perform(FileCommand::make(kind));
    EXPECT_TRUE(scripted->plans.empty());
    EXPECT_FALSE(window->sheet().has_value());
    EXPECT_TRUE(picker->calls.empty());
    // newFolder opens its sheet with nothing selected.
    window->perform(FileCommand::make(K::newFolder));
    EXPECT_EQ(window->sheet(), std::optional<AppSheet>(AppSheet::newFolder));

    // Terminal targets: file → parent, folder → itself, package → parent, none → the folder.
    const auto select = [&](const QString& name) {
        QSet<QString> ids;
        for (const FileEntry& entry : pane->entries())
            if (entry.name == name)
                ids.insert(entry.id());
        pane->setSelection(ids);
    };
    struct Row {
        QString selected;
        QUrl target;
    };
    const QUrl cmd = temp.url(QStringLiteral("cmd"));
    for (const Row& row : {Row{QStringLiteral("file.txt"), cmd}, Row{QStringLiteral("Folder"), temp.url(QStringLiteral("cmd/Folder"))},
                           Row{QStringLiteral("Bundle.app"), cmd}, Row{QString(), cmd}}) {
        developer.applications->opened.clear();
        select(row.selected);
        window->perform(FileCommand::make(K::terminal));
        const auto launched = opened();
        ASSERT_EQ(launched.size(), 1u);
        EXPECT_EQ(launched[0].folder, row.target) << qPrintable(row.selected);
    }
    // The editor gets the file; the controller opens the folder holding it.
    developer.applications->opened.clear();
    select(QStringLiteral("file.txt"));
    window->perform(FileCommand::make(K::editor));
    const auto edited = opened();
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].folder, temp.url(QStringLiteral("cmd")));

    // Rename with one item: the command pane's rename request, no sheet.
    window->setSheet(std::nullopt);
    int renames = 0;
    QObject::connect(pane, &PaneModel::renameRequested, [&] { ++renames; });
    window->perform(FileCommand::make(K::rename));
    EXPECT_EQ(renames, 1);
    EXPECT_FALSE(window->sheet().has_value());

    // Favourite on a mixed selection: the real folder only.
    QSet<QString> all;
    for (const FileEntry& entry : pane->entries())
        all.insert(entry.id());
    pane->setSelection(all);
    settle(*window);
    const size_t before = window->favourites().size();
    window->perform(FileCommand::make(K::favourite));
    window->perform(FileCommand::make(K::favourite));
    ASSERT_EQ(window->favourites().size(), before + 1);
    EXPECT_EQ(window->favourites().back(), temp.url(QStringLiteral("cmd/Folder")));

    // A column pane: alias, compress and extract take its folder.
    auto column = std::make_unique<PaneModel>(temp.url(QStringLiteral("other")), store, false, context);
    ASSERT_TRUE(waitFor([&] { return listed(column.get()); }));
    writeFile(temp.file(QStringLiteral("other/x.txt")), "x");
    column->refresh();
    ASSERT_TRUE(waitFor([&] { return listed(column.get()) && !column->entries().empty(); }));
    column->setSelection({column->entries().front().id()});
    window->activate(column.get());
    for (K kind : {K::alias, K::compress, K::extract}) {
        scripted->plans.clear();
        window->perform(FileCommand::make(kind));
        ASSERT_EQ(scripted->plans.size(), 1u);
        EXPECT_EQ(scripted->plans[0].destination, std::optional<QUrl>(temp.url(QStringLiteral("other"))));
    }

    // newFolder on a workspace page is refused.
    window->setSheet(std::nullopt);
    window->setSelectedWorkspaceID(QUuid::createUuid());
    window->perform(FileCommand::make(K::newFolder));
    EXPECT_FALSE(window->sheet().has_value());
    EXPECT_EQ(window->errorMessage(), std::optional<QString>(QStringLiteral(
                                          "Open a physical folder to create a folder. Workspaces gather references from "
                                          "their original locations.")));

    // EditPath and Search on one model leave another silent.
    auto other = fixtureModel();
    int otherSignals = 0;
    QObject::connect(other.get(), &AppModel::editPathRequested, [&] { ++otherSignals; });
    QObject::connect(other.get(), &AppModel::searchRequested, [&] { ++otherSignals; });
    window->perform(FileCommand::make(K::editPath));
    window->perform(FileCommand::make(K::search));
    EXPECT_EQ(otherSignals, 0);
    settle(*window);
    settle(*other);
}

FileEntry entryAt(const QString& path)
{
    return FileEntry(path, fileUrl(path), urlName(fileUrl(path)), false, false, false, 0, std::nullopt, std::nullopt,
                     FileKind(FileKind::other), FileAvailability::local, {}, true, false);
}

TEST(PreviewController, ShowsAsTheTableSays)
{
    const FileEntry a = entryAt(QStringLiteral("/p/a")), b = entryAt(QStringLiteral("/p/b")),
                    c = entryAt(QStringLiteral("/p/c"));
    struct Row {
        const char* label;
        std::vector<FileEntry> entries;
        std::optional<std::vector<FileEntry>> context;
        bool panel;
        std::vector<QUrl> urls;
        int current; // -1: the panel untouched
    };
    const std::vector<Row> rows = {
        {"selection within its context", {b}, std::vector<FileEntry>{a, b, c}, true, {a.url(), b.url(), c.url()}, 1},
        {"no context", {b, c}, std::nullopt, true, {b.url(), c.url()}, 0},
        {"a context without the first entry", {a}, std::vector<FileEntry>{b, c}, true, {b.url(), c.url()}, 0},
        {"no entries", {}, std::vector<FileEntry>{a}, true, {}, -1},
        {"an empty context", {a}, std::vector<FileEntry>{}, true, {}, -1},
        {"no panel", {a}, std::nullopt, false, {a.url()}, -1},
    };
    for (const Row& row : rows) {
        PreviewController controller;
        auto panel = std::make_shared<RecordingPanel>();
        if (row.panel)
            controller.setPanel(panel);
        controller.show(row.entries, row.context);
        EXPECT_EQ(controller.urls(), row.urls) << row.label;
        EXPECT_EQ(panel->current, row.current) << row.label;
        EXPECT_EQ(panel->shown, row.current >= 0 ? 1 : 0) << row.label;
        if (row.current >= 0) {
            EXPECT_EQ(panel->source, &controller);
            EXPECT_EQ(controller.url(row.current), std::optional<QUrl>(row.urls[size_t(row.current)]));
            EXPECT_FALSE(controller.url(int(row.urls.size())).has_value());
            EXPECT_FALSE(controller.url(-1).has_value());
        }
    }
}

TEST(MountTable, ChoosesTheVolumesToShow)
{
    const QByteArray mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
        "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
        "25 22 0:5 / /dev rw - devtmpfs udev rw\n"
        "26 22 0:23 / /run rw - tmpfs tmpfs rw\n"
        "40 26 8:17 / /run/media/u/USB\\040KEY rw shared:5 - vfat /dev/sdb1 rw\n"
        "41 22 0:40 / /srv/share rw - nfs server:/export rw\n"
        "42 22 0:41 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
        "43 22 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
        "44 22 8:3 / /mnt/data rw - ext4 /dev/sda3 rw\n"
        "45 26 0:50 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "garbage line\n";
    const QStringList shown = MountTable::volumes(MountTable::parse(mountinfo), QStringLiteral("/run/user/1000/gvfs"),
                                                  {QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=x")});
    EXPECT_EQ(shown, (QStringList{"/", "/run/media/u/USB KEY", "/srv/share", "/mnt/data",
                                  "/run/user/1000/gvfs/smb-share:server=nas,share=x"}));
}

TEST(MountTable, FindsTheMountHoldingAPath)
{
    const std::vector<MountEntry> mounts = MountTable::parse(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
        "31 30 0:40 / /home/u/net rw - fuse.sshfs u@host: rw\n"
        "32 31 0:41 / /home/u/net rw - nfs host:/x rw\n"
        "33 30 0:42 / /home/u/my\\040share rw - cifs //nas/s rw\n");
    const struct {
        const char* path;
        qint64 mount;
    } rows[] = {
        {"/", 22},           {"/etc/x", 22},           {"/homer", 22},           {"/home", 30},
        {"/home/u", 30},     {"/home/u/net", 32},      {"/home/u/net/f/g", 32},  {"/home/u/network", 30},
        {"/home/u/my share/a", 33},
    };
    for (const auto& row : rows) {
        const MountEntry* found = MountTable::holding(mounts, QString::fromUtf8(row.path));
        ASSERT_TRUE(found) << row.path;
        EXPECT_EQ(found->id, row.mount) << row.path;
    }
    EXPECT_FALSE(MountTable::holding(mounts, QStringLiteral("relative/path")));
    EXPECT_FALSE(MountTable::holding({}, QStringLiteral("/")));
}

// A listing knows the mount points among a folder's children from the table; one share of a
// server mounted twice, and bind mounts of one file system, are one source.
TEST(MountTable, NamesTheMountPointsInAFolderAndTheirSources)
{
    const std::vector<MountEntry> mounts = MountTable::parse(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 22 0:40 / /home/u/nas rw - nfs nas:/share rw\n"
        "31 22 0:41 / /home/u/nas\\040two rw - nfs nas:/share rw\n"
        "32 22 0:42 / /home/u/other rw - nfs nas:/other rw\n"
        "33 22 0:50 / /home/u/bind1 rw - fuse fixture rw\n"
        "34 22 0:50 /sub /home/u/bind2 rw - fuse fixture rw\n"
        "35 22 0:51 / /home/u/deeper/inside rw - fuse fixture rw\n"
        "36 22 0:23 / /tmp rw - tmpfs tmpfs rw\n"
        "37 22 0:24 / /run/lock rw - tmpfs tmpfs rw\n");
    const std::vector<QByteArray> inHome{"nas", "nas two", "other", "bind1", "bind2"};
    EXPECT_EQ(MountTable::mountPointsIn(mounts, "/home/u"), inHome);
    EXPECT_EQ(MountTable::mountPointsIn(mounts, "/home/u/"), inHome);
    EXPECT_EQ(MountTable::mountPointsIn(mounts, "/home/u/deeper"), std::vector<QByteArray>{"inside"});
    EXPECT_TRUE(MountTable::mountPointsIn(mounts, "/home/u/nas").empty());
    EXPECT_EQ(MountTable::mountPointsIn(mounts, "/"), std::vector<QByteArray>{"tmp"});

    // The last names of every mount point, asked of each child of a walk: names that share a
    // length and first and last letters with one are still told apart.
    const MountPointNames names(mounts);
    for (const char* name : {"nas", "nas two", "other", "bind1", "bind2", "inside", "tmp", "lock"})
        EXPECT_TRUE(names.mayBe(name)) << name;
    for (const char* name : {"", "u", "home", "nbs", "nas2", "bind", "bind11", "tmP", "deeper"})
        EXPECT_FALSE(names.mayBe(name)) << name;
    EXPECT_FALSE(MountPointNames({}).mayBe("tmp"));

    const auto source = [&mounts](size_t row) { return MountTable::sourceOf(mounts[row]); };
    EXPECT_EQ(source(1), source(2)) << "one share mounted twice";
    EXPECT_NE(source(1), source(3)) << "another share";
    EXPECT_EQ(source(4), source(5)) << "bind mounts of one file system";
    EXPECT_NE(source(4), source(6));
    EXPECT_NE(source(7), source(8)) << "two tmpfs mounts";
    EXPECT_NE(source(0), source(4));
}

// A volume source whose listings end when the test says, to order them by hand.
struct HeldVolumes : VolumeSource {
    std::vector<QUrl> mountedVolumes() override
    {
        std::unique_lock lock(mutex);
        const int call = calls++;
        released.wait(lock, [&] { return open.count(call) > 0; });
        return {fileUrl(QStringLiteral("/listing-%1").arg(call))};
    }
    void release(int call)
    {
        std::lock_guard lock(mutex);
        open.insert(call);
        released.notify_all();
    }
    std::mutex mutex;
    std::condition_variable released;
    std::set<int> open;
    int calls = 0;
};

TEST_F(DispatchTest, VolumesNewestListingWinsAndEjectReportsGio)
{
    auto held = std::make_shared<HeldVolumes>();
    context->volumes = held;
    auto window = model(temp.url(QStringLiteral("cmd")));
    ASSERT_TRUE(waitFor([&] { std::lock_guard lock(held->mutex); return held->calls == 1; }));
    window->refreshVolumes();
    ASSERT_TRUE(waitFor([&] { std::lock_guard lock(held->mutex); return held->calls == 2; }));
    held->release(1);
    ASSERT_TRUE(waitFor([&] { return !window->mountedVolumes().empty(); }));
    held->release(0);
    waitForPools();
    spin(30ms);
    EXPECT_EQ(window->mountedVolumes(), std::vector<QUrl>{fileUrl(QStringLiteral("/listing-1"))});
    EXPECT_TRUE(window->cloudLocations().empty());

    // A mount-table change lists again and raises the snapshot revision.
    const quint64 revision = window->fileSnapshotRevision();
    Q_EMIT held->changed();
    EXPECT_EQ(window->fileSnapshotRevision(), revision + 1);
    held->release(2);

    // Eject through a stub program.
    const QString stub = temp.file(QStringLiteral("gio-stub"));
    const auto stubScript = [&](const QByteArray& body) {
        writeFile(stub, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    context->ejectProgram = stub;
    stubScript("echo 'Device busy' >&2\necho 'second line' >&2\nexit 1");
    window->eject(fileUrl(QStringLiteral("/media/x")));
    ASSERT_TRUE(waitFor([&] { return window->errorMessage().has_value(); }));
    EXPECT_EQ(*window->errorMessage(), QStringLiteral("Device busy"));

    stubScript("exit 0");
    const int callsBefore = [&] { std::lock_guard lock(held->mutex); return held->calls; }();
    held->release(callsBefore);
    window->eject(fileUrl(QStringLiteral("/media/x")));
    ASSERT_TRUE(waitFor([&] { std::lock_guard lock(held->mutex); return held->calls == callsBefore + 1; }));

    window->setErrorMessage(std::nullopt);
    context->ejectTimeout = 200ms;
    stubScript("exec sleep 5");
    window->eject(fileUrl(QStringLiteral("/media/x")));
    ASSERT_TRUE(waitFor([&] { return window->errorMessage().has_value(); }, 5s));
    EXPECT_EQ(*window->errorMessage(), QStringLiteral("The volume couldn’t be ejected."));
    for (int i = 0; i < 10; ++i)
        held->release(i);
    settle(*window);
}

TEST_F(DispatchTest, ChooseLocationOpensTheFolder)
{
    auto window = fixtureModel();
    window->setSelectedWorkspaceID(QUuid::createUuid());
    chooser->answer = std::nullopt;
    window->chooseLocation();
    EXPECT_TRUE(window->selectedWorkspaceID().has_value());
    EXPECT_EQ(window->activePane()->location(), temp.url(QStringLiteral("cmd")));
    chooser->answer = temp.url(QStringLiteral("other"));
    window->chooseLocation();
    EXPECT_FALSE(window->selectedWorkspaceID().has_value());
    EXPECT_TRUE(waitFor([&] { return window->activePane()->location() == temp.url(QStringLiteral("other")); }));
    settle(*window);
}

TEST(VolumeMonitor, SignalsARealMountChange)
{
    TempDir temp;
    makeDir(temp.file(QStringLiteral("mountpoint")));
    VolumeMonitor monitor;
    int changes = 0;
    QObject::connect(&monitor, &VolumeSource::changed, [&] { ++changes; });
    const QByteArray target = QFile::encodeName(temp.file(QStringLiteral("mountpoint")));
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "this test needs the right to mount (root with CAP_SYS_ADMIN): " << strerror(errno);
    const bool seen = waitFor([&] { return changes > 0; }, 2s);
    ::umount(target.constData());
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace dozi::test
