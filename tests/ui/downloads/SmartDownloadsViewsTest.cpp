// The group bar and the breakdown on a real pane over a Downloads folder.
#include "DownloadsFixture.h"

#include "ui/downloads/SmartDownloadsBreakdownView.h"
#include "ui/downloads/SmartDownloadsGroupBar.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace dozi::test {
namespace {

using SmartDownloadsViewsTest = DownloadsFixture;

FileEntry entry(const QString& name, FileKind kind, qint64 size = 10)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/d/Downloads/") + name);
    return FileEntry(url.toLocalFile(), url, name, kind == FileKind::folder, false, false, size, std::nullopt,
                     std::nullopt, kind, FileAvailability::local, {}, true, false);
}

SmartDownloadsGroup group(const QString& id, std::optional<FileKind> kind, int count,
                          SmartDownloadsGroupNature nature = SmartDownloadsGroupNature::virtualGroup,
                          std::optional<SmartDownloadsDateBucket> bucket = std::nullopt)
{
    SmartDownloadsGroup made;
    made.id = id;
    made.title = id;
    made.kind = kind;
    made.dateBucket = bucket;
    made.nature = nature;
    for (int i = 0; i < count; ++i)
        made.entries.push_back(entry(id + QString::number(i), kind.value_or(FileKind::other), 1000));
    return made;
}

TEST_F(SmartDownloadsViewsTest, BeforeTheFirstSnapshotOnlyTheHeaderAndTheSpinnerShow)
{
    add({QStringLiteral("a.png"), QStringLiteral("b.pdf")});
    auto app = model(QUrl::fromLocalFile(downloads));
    PaneModel* pane = app->activePane();
    SmartDownloadsGroupBar bar(pane, app.get(), window.get());
    SmartDownloadsBreakdownView breakdown(pane, app.get(), window.get());
    ASSERT_FALSE(pane->downloadsSnapshot().has_value());
    EXPECT_EQ(bar.titleLabel()->text(), QStringLiteral("Groups by Kind"));
    EXPECT_FALSE(bar.strip()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.noteRow()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.allDownloadsButton()->isVisibleTo(&bar));
    EXPECT_TRUE(breakdown.titleLabel()->isVisibleTo(&breakdown));
    EXPECT_TRUE(breakdown.spinner()->isVisibleTo(&breakdown));
    EXPECT_FALSE(breakdown.body()->isVisibleTo(&breakdown));

    settle(*app);
    FolderViewPreferences preferences = pane->preferences();
    preferences.grouping = FileGrouping::kind;
    pane->setPreferences(preferences);
    waitForSnapshot(*pane);
    bar.refresh();
    breakdown.refresh();
    EXPECT_TRUE(bar.strip()->isVisibleTo(&bar));
    EXPECT_EQ(bar.noteLabel()->text(), QStringLiteral("Virtual groups only change this view. Files stay in Downloads."));
    ASSERT_EQ(bar.chips().size(), 2);
    EXPECT_EQ(bar.chips()[0]->groupID(), QStringLiteral("kind-image"));
    EXPECT_EQ(bar.chips()[1]->groupID(), QStringLiteral("kind-document"));
    EXPECT_FALSE(breakdown.spinner()->isVisibleTo(&breakdown));
    EXPECT_EQ(breakdown.summaryLabel()->text().left(10), QStringLiteral("2 items · "));
}

TEST_F(SmartDownloadsViewsTest, ChoosingAChipFiltersAndEveryChangeEmptiesTheSelection)
{
    add({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.pdf"), QStringLiteral("sub/")});
    auto app = open();
    PaneModel* pane = app->activePane();
    SmartDownloadsGroupBar bar(pane, app.get(), window.get());
    ASSERT_EQ(bar.chips().size(), 3);
    EXPECT_EQ(bar.chips()[0]->groupID(), QStringLiteral("physical-folders"));
    const auto selectAll = [&] {
        QSet<QString> all;
        for (const FileEntry& e : pane->entries())
            all.insert(e.id());
        pane->setSelection(all);
    };

    selectAll();
    bar.chip(QStringLiteral("kind-image"))->click();
    EXPECT_EQ(pane->downloadsGroupID(), QStringLiteral("kind-image"));
    EXPECT_TRUE(pane->selection().isEmpty());
    QStringList shown;
    for (const FileEntry& e : pane->downloadsDisplayedEntries())
        shown.append(e.name);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    bar.refresh();
    EXPECT_TRUE(bar.allDownloadsButton()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.chip(QStringLiteral("kind-image"))->chosen());

    // The chosen chip again clears the choice.
    selectAll();
    bar.chip(QStringLiteral("kind-image"))->click();
    EXPECT_FALSE(pane->downloadsGroupID().has_value());
    EXPECT_TRUE(pane->selection().isEmpty());
    bar.refresh();
    EXPECT_FALSE(bar.allDownloadsButton()->isVisibleTo(&bar));

    bar.chip(QStringLiteral("kind-document"))->click();
    selectAll();
    bar.refresh();
    bar.allDownloadsButton()->click();
    EXPECT_FALSE(pane->downloadsGroupID().has_value());
    EXPECT_TRUE(pane->selection().isEmpty());

    bar.breakdownButton()->click();
    EXPECT_TRUE(app->showInspector());
    EXPECT_EQ(app->activePane(), pane);
}

TEST_F(SmartDownloadsViewsTest, OnlySubfoldersShowOneTealChipWithTheFolderCount)
{
    add({QStringLiteral("one/"), QStringLiteral("two/")});
    auto app = open();
    SmartDownloadsGroupBar bar(app->activePane(), app.get(), window.get());
    ASSERT_EQ(bar.chips().size(), 1);
    SmartDownloadsChip* chip = bar.chips()[0];
    EXPECT_EQ(chip->title(), QStringLiteral("Folders in this location"));
    EXPECT_EQ(chip->caption(), QStringLiteral("Physical folders"));
    EXPECT_EQ(chip->overlayText(), QStringLiteral("2 folders"));
    EXPECT_EQ(SmartDownloadsGroupBar::color(app->activePane()->downloadsSnapshot()->groups[0]), QStringLiteral("teal"));
    EXPECT_EQ(chip->toolTip(), QStringLiteral("2 items · Folder contents are unmeasured. Filters this view; originals "
                                              "stay in ")
                                   + downloads + QStringLiteral("."));
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Folders in this location, 2 items, physical folders"));

    SmartDownloadsBreakdownView breakdown(app->activePane(), app.get(), window.get());
    EXPECT_TRUE(breakdown.kindBar()->segments().empty());
    EXPECT_EQ(breakdown.structureLabel()->text(), QStringLiteral("2 physical folders · 0 links"));
    EXPECT_EQ(breakdown.exclusionsToggle()->text(), QStringLiteral("2 items stay in place"));
    breakdown.resize(300, 900);
    breakdown.show();
    breakdown.exclusionsToggle()->click();
    EXPECT_TRUE(breakdown.exclusionList()->isVisibleTo(&breakdown));
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(breakdown.exclusionList()->visibleRows().size(), 2u);
}

TEST_F(SmartDownloadsViewsTest, ByDateTheChipsShowBucketsWhileTheBreakdownShowsKinds)
{
    add({QStringLiteral("a.png"), QStringLiteral("c.pdf")});
    auto app = open(FileGrouping::date);
    PaneModel* pane = app->activePane();
    SmartDownloadsGroupBar bar(pane, app.get(), window.get());
    SmartDownloadsBreakdownView breakdown(pane, app.get(), window.get());
    EXPECT_EQ(bar.titleLabel()->text(), QStringLiteral("Groups by Date Added"));
    ASSERT_FALSE(bar.chips().isEmpty());
    for (SmartDownloadsChip* chip : bar.chips())
        EXPECT_TRUE(chip->groupID().startsWith(QStringLiteral("added-"))) << chip->groupID().toStdString();
    ASSERT_EQ(breakdown.kindBar()->segments().size(), 2u);
    EXPECT_EQ(breakdown.legend()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
}

TEST_F(SmartDownloadsViewsTest, ReviewTidyPlanActivatesThePaneAndOpensTheTidySheet)
{
    add({QStringLiteral("a.png")});
    auto app = open();
    app->toggleSplit();
    PaneModel* downloadsPane = app->tabs()[0].pane;
    app->activate(app->tabs()[0].second);
    SmartDownloadsBreakdownView breakdown(downloadsPane, app.get(), window.get());
    breakdown.tidyButton()->click();
    EXPECT_EQ(app->activePane(), downloadsPane);
    EXPECT_EQ(app->sheet(), AppSheet::tidy);
}

TEST(SmartDownloadsTexts, SingularItemOnlyForOne)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/d/Downloads"));
    const SmartDownloadsGroup one = group(QStringLiteral("Images"), FileKind::image, 1);
    const SmartDownloadsGroup two = group(QStringLiteral("Images"), FileKind::image, 2);
    EXPECT_EQ(SmartDownloadsGroupBar::tooltip(one, folder),
              QStringLiteral("1 item · 1.0 kB logical file size. Filters this view; originals stay in /d/Downloads."));
    EXPECT_TRUE(SmartDownloadsGroupBar::tooltip(two, folder).startsWith(QStringLiteral("2 items · 2.0 kB")));
    EXPECT_EQ(SmartDownloadsGroupBar::accessibilityLabel(one), QStringLiteral("Images, 1 item, virtual group"));
    EXPECT_EQ(SmartDownloadsGroupBar::accessibilityLabel(two), QStringLiteral("Images, 2 items, virtual group"));

    const FolderInsight loading = SmartDownloadsGroupBar::insight(two, true);
    EXPECT_EQ(loading.directCount, 2);
    EXPECT_EQ(loading.bytes, 2000);
    EXPECT_FALSE(loading.complete);
    EXPECT_TRUE(loading.byteCountComplete);
    EXPECT_TRUE(SmartDownloadsGroupBar::insight(two, false).complete);
}

TEST(SmartDownloadsTexts, TheDownloadsLineListsAllThreeCountsWhenAnyIsPositive)
{
    struct Case {
        bool downloading;
        QString name;
        FileAvailability availability;
        std::optional<QString> line;
    };
    const std::vector<Case> cases{
        {false, QStringLiteral("a.png"), FileAvailability::local, std::nullopt},
        {true, QStringLiteral("a.png"), FileAvailability::local,
         QStringLiteral("1 downloading · 0 incomplete. These items stay out of Tidy.")},
        {false, QStringLiteral("a.part"), FileAvailability::local,
         QStringLiteral("0 downloading · 1 incomplete. These items stay out of Tidy.")},
        {false, QStringLiteral("a.png"), FileAvailability::notDownloaded,
         QStringLiteral("0 downloading · 0 incomplete · 1 cloud only. These items stay out of Tidy.")},
    };
    for (const Case& c : cases) {
        FileEntry e = entry(c.name, FileKind::image);
        e.isDownloading = c.downloading;
        e.availability = c.availability;
        SmartDownloadsSnapshot snapshot;
        snapshot.entries = {e};
        EXPECT_EQ(SmartDownloadsGroupBar::downloadsLine(snapshot), c.line) << c.name.toStdString();
    }
}

TEST(SmartDownloadsTexts, TheDateLineShowsOnlyByDate)
{
    SmartDownloadsSnapshot snapshot;
    snapshot.unknownAddedDateCount = 3;
    EXPECT_EQ(SmartDownloadsGroupBar::dateLine(snapshot, FileGrouping::date),
              QStringLiteral("3 items have no usable Date Added. Modified dates are not substituted."));
    snapshot.unknownAddedDateCount = 1;
    EXPECT_EQ(SmartDownloadsGroupBar::dateLine(snapshot, FileGrouping::date),
              QStringLiteral("1 item has no usable Date Added. Modified dates are not substituted."));
    EXPECT_EQ(SmartDownloadsGroupBar::dateLine(snapshot, FileGrouping::kind), std::nullopt);
    snapshot.unknownAddedDateCount = 0;
    EXPECT_EQ(SmartDownloadsGroupBar::dateLine(snapshot, FileGrouping::date), std::nullopt);
    EXPECT_EQ(SmartDownloadsGroupBar::note(true, QUrl::fromLocalFile(QStringLiteral("/home/u/Downloads"))),
              QStringLiteral("Reading folder… groups show the metadata loaded so far."));
    // The downloads folder by its own name.
    EXPECT_EQ(SmartDownloadsGroupBar::note(false, QUrl::fromLocalFile(QStringLiteral("/home/u/Downloads"))),
              QStringLiteral("Virtual groups only change this view. Files stay in Downloads."));
    EXPECT_EQ(SmartDownloadsGroupBar::note(false, QUrl::fromLocalFile(QStringLiteral("/home/u/Téléchargements"))),
              QStringLiteral("Virtual groups only change this view. Files stay in Téléchargements."));
    snapshot.entries = {entry(QStringLiteral("a.png"), FileKind::image, 2000)};
    EXPECT_EQ(SmartDownloadsBreakdownView::summary(snapshot, true), QStringLiteral("1+ items · 2.0 kB logical file size"));
    EXPECT_EQ(SmartDownloadsBreakdownView::summary(snapshot, false), QStringLiteral("1 item · 2.0 kB logical file size"));
}

TEST(SmartDownloadsTexts, SegmentWidths)
{
    struct Case {
        const char* what;
        double panel;
        std::vector<qint64> bytes;
        qint64 total;
        std::vector<double> widths;
    };
    const std::vector<Case> cases{
        {"a mix", 202, {300, 100}, 400, {150, 50}},
        {"one group", 100, {50}, 50, {100}},
        {"zero total", 204, {0, 0}, 0, {0, 0}},
        {"folders only", 204, {}, 0, {}},
        {"gaps wider than the panel", 2, {10, 10, 10}, 30, {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmartDownloadsBreakdownView::segmentWidths(c.panel, c.bytes, c.total), c.widths) << c.what;
}

TEST(SmartDownloadsTexts, ColourTables)
{
    using N = SmartDownloadsGroupNature;
    using B = SmartDownloadsDateBucket;
    const std::vector<std::pair<SmartDownloadsGroup, const char*>> groups{
        {group(QStringLiteral("p"), FileKind::folder, 1, N::physicalFolders), "teal"},
        {group(QStringLiteral("f"), FileKind::folder, 1), "teal"},
        {group(QStringLiteral("i"), FileKind::image, 1), "saffron"},
        {group(QStringLiteral("d"), FileKind::document, 1), "sapphire"},
        {group(QStringLiteral("v"), FileKind::video, 1), "coral"},
        {group(QStringLiteral("a"), FileKind::audio, 1), "coral"},
        {group(QStringLiteral("r"), FileKind::archive, 1), "plum"},
        {group(QStringLiteral("n"), FileKind::installer, 1), "graphite"},
        {group(QStringLiteral("o"), FileKind::other, 1), "graphite"},
        {group(QStringLiteral("t"), std::nullopt, 1, N::virtualGroup, B::today), "teal"},
        {group(QStringLiteral("y"), std::nullopt, 1, N::virtualGroup, B::yesterday), "sapphire"},
        {group(QStringLiteral("w"), std::nullopt, 1, N::virtualGroup, B::thisWeek), "saffron"},
        {group(QStringLiteral("o"), std::nullopt, 1, N::virtualGroup, B::older), "plum"},
        {group(QStringLiteral("u"), std::nullopt, 1, N::virtualGroup, B::unknown), "graphite"},
    };
    for (const auto& [g, name] : groups)
        EXPECT_EQ(SmartDownloadsGroupBar::color(g), QLatin1String(name)) << g.id.toStdString();

    const QColor accent = SheetStyle::colour(SheetStyle::Colour::accent, false);
    const std::vector<std::pair<std::optional<FileKind>, QColor>> segments{
        {FileKind::image, QColor(0xFF, 0x95, 0x00)},    {FileKind::document, QColor(0x00, 0x7A, 0xFF)},
        {FileKind::video, QColor(0xFF, 0x2D, 0x55)},    {FileKind::audio, QColor(0xFF, 0x2D, 0x55)},
        {FileKind::archive, QColor(0xAF, 0x52, 0xDE)},  {FileKind::installer, QColor(0x8E, 0x8E, 0x93)},
        {FileKind::folder, accent},                      {FileKind::other, accent},
        {std::nullopt, accent},
    };
    for (const auto& [kind, colour] : segments)
        EXPECT_EQ(SmartDownloadsBreakdownView::segmentColor(kind, false), colour);
}

} // namespace
} // namespace dozi::test
