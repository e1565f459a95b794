// The Folder at a Glance panel on a real window model (its opener records what it would
// hand to other applications) and the real insight cache over temporary trees. Walks can be
// held at the scanner's gate so that answers arrive in the order a test wants.
#include "AppModelFixture.h"
#include "UiTestSupport.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "presentation/FolderInsightCache.h"
#include "presentation/FolderInsightScanner.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "ui/presentation/FolderPeekView.h"

#include <QLabel>
#include <QSemaphore>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace dozi::test {
namespace {

class FolderPeekViewTest : public AppModelFixture {
protected:
    FolderPeekViewTest() : insights_(scanner_)
    {
        makeDir(temp.file(QStringLiteral("tree")));
        app_ = model(temp.url(QStringLiteral("tree")));
        settle(*app_);
    }
    ~FolderPeekViewTest() override
    {
        for (auto& [path, gate] : gates_)
            gate->release(100);
        scanner_.setWalkGate({});
    }

    // A folder under tree/ holding `files` files and, optionally, folders with their own files.
    FileEntry folder(const QString& name, int files, const std::map<QString, int>& subfolders = {})
    {
        const QString path = temp.file(QStringLiteral("tree/") + name);
        makeDir(path);
        for (int i = 0; i < files; ++i)
            writeFile(path + QStringLiteral("/file%1.txt").arg(i, 2, 10, QLatin1Char('0')), "xy");
        for (const auto& [sub, count] : subfolders) {
            makeDir(path + QLatin1Char('/') + sub);
            for (int i = 0; i < count; ++i)
                writeFile(path + QLatin1Char('/') + sub + QStringLiteral("/f%1.png").arg(i, 2, 10, QLatin1Char('0')),
                          "x");
        }
        return entry(path);
    }
    static FileEntry entry(const QString& path)
    {
        Result<FileEntry> made = DirectoryService::entry(QUrl::fromLocalFile(path));
        EXPECT_TRUE(made.ok());
        return *made;
    }

    std::unique_ptr<FolderPeekView> panel(const FileEntry& shown)
    {
        auto made = std::make_unique<FolderPeekView>(shown, app_.get(), insights_);
        made->resize(320, 900);
        made->show();
        return made;
    }
    static bool answered(FolderPeekView& view)
    {
        return waitFor([&] { return !view.isCalculating(); });
    }
    static QStringList texts(const FolderPeekView& view)
    {
        QStringList all;
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (!label->text().isEmpty())
                all << label->text();
        return all;
    }
    static QToolButton* button(const FolderPeekView& view, const QString& name)
    {
        for (QToolButton* b : view.findChildren<QToolButton*>())
            if (b->accessibleName() == name)
                return b;
        return nullptr;
    }
    static int openButtons(const FolderPeekView& view)
    {
        int count = 0;
        for (const QToolButton* b : view.findChildren<QToolButton*>())
            count += b->accessibleName().startsWith(QStringLiteral("Open "));
        return count;
    }
    static QString nodeId(const FolderPeekView& view, const QString& name)
    {
        for (const FolderPeekNode& node : view.insight()->peek)
            if (node.entry.name == name)
                return node.id();
        return QString();
    }
    // Holds the walk of `path` until released.
    void hold(const QString& path)
    {
        gates_[path] = std::make_unique<QSemaphore>();
        scanner_.setWalkGate([this](const QUrl& url) {
            const auto found = gates_.find(url.toLocalFile());
            if (found != gates_.end())
                found->second->acquire();
        });
    }

    // Declared first, so gone last: the scanner waits for its walks, and a walk still to reach
    // its gate (a busy machine may start it late) finds it open.
    std::map<QString, std::unique_ptr<QSemaphore>> gates_;
    FolderInsightScanner scanner_;
    FolderInsightCache insights_;
    std::unique_ptr<AppModel> app_;
};

TEST_F(FolderPeekViewTest, EmptyFolder)
{
    auto view = panel(folder(QStringLiteral("Empty"), 0));
    EXPECT_TRUE(texts(*view).contains(QStringLiteral("Calculating scoped contents…")));
    ASSERT_TRUE(answered(*view));
    const QStringList shown = texts(*view);
    EXPECT_TRUE(shown.contains(QStringLiteral("Folder at a Glance")));
    EXPECT_TRUE(shown.contains(QStringLiteral("0 items")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Visible direct items")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Scanned local size")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Readable local contents scanned.")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Calculating scoped contents…")));
    EXPECT_EQ(openButtons(*view), 0);
    for (const QString& text : shown)
        EXPECT_FALSE(text.startsWith(QStringLiteral("Showing "))) << text.toStdString();
    for (const QString& kind : {QStringLiteral("Folders"), QStringLiteral("Documents"), QStringLiteral("Other")})
        EXPECT_FALSE(shown.contains(kind));
}

TEST_F(FolderPeekViewTest, TwelveRowsAndTheShowingLine)
{
    auto thirteen = panel(folder(QStringLiteral("Thirteen"), 13));
    ASSERT_TRUE(answered(*thirteen));
    EXPECT_EQ(openButtons(*thirteen), 12);
    EXPECT_TRUE(texts(*thirteen).contains(QStringLiteral("Showing 12 of 13 items. Open the folder to see everything.")));

    auto twelve = panel(folder(QStringLiteral("Twelve"), 12));
    ASSERT_TRUE(answered(*twelve));
    EXPECT_EQ(openButtons(*twelve), 12);
    for (const QString& text : texts(*twelve))
        EXPECT_FALSE(text.startsWith(QStringLiteral("Showing "))) << text.toStdString();
}

TEST_F(FolderPeekViewTest, SubfoldersExpandWithTheirMoreLine)
{
    auto view = panel(folder(QStringLiteral("Parent"), 1, {{QStringLiteral("Deep"), 30}, {QStringLiteral("Kept"), 13}}));
    ASSERT_TRUE(answered(*view));
    const QStringList shown = texts(*view);
    // Kind rows: folders without a size, files with theirs; kinds never counted have none.
    EXPECT_TRUE(shown.contains(QStringLiteral("Folders")));
    EXPECT_TRUE(shown.contains(QStringLiteral("30")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Video")));
    QToolButton* deep = button(*view, QStringLiteral("Deep"));
    ASSERT_NE(deep, nullptr);
    deep->click();
    ASSERT_TRUE(waitFor([&] { return view->isExpanded(nodeId(*view, QStringLiteral("Deep"))); }));
    test::settleEvents();
    EXPECT_TRUE(texts(*view).contains(QStringLiteral("12+ more entries")));
    EXPECT_EQ(openButtons(*view), 3 + 12);
    button(*view, QStringLiteral("Kept"))->click();
    test::settleEvents();
    EXPECT_TRUE(texts(*view).contains(QStringLiteral("1+ more entries")));
}

TEST_F(FolderPeekViewTest, IncompleteCountsCarryAPlus)
{
    const QString path = temp.file(QStringLiteral("tree/Big"));
    makeDir(path);
    makeDir(path + QStringLiteral("/Sub"));
    for (int i = 0; i < 2600; ++i)
        writeFile(path + QStringLiteral("/Sub/f%1").arg(i), QByteArray());
    auto view = panel(entry(path));
    ASSERT_TRUE(answered(*view));
    ASSERT_FALSE(view->insight()->complete);
    bool plus = false;
    for (const QString& text : texts(*view))
        plus |= text.endsWith(QLatin1Char('+')) && text.front().isDigit();
    EXPECT_TRUE(plus);
}

TEST_F(FolderPeekViewTest, ALateAnswerForThePreviousFolderIsDropped)
{
    const FileEntry first = folder(QStringLiteral("First"), 3);
    const FileEntry second = folder(QStringLiteral("Second"), 5);
    hold(urlPath(first.url()));
    hold(urlPath(second.url()));
    auto view = panel(first);
    view->setEntry(second);
    // The second folder's answer first, then the first's.
    gates_[urlPath(second.url())]->release();
    ASSERT_TRUE(answered(*view));
    EXPECT_EQ(view->insight()->directCount, 5);
    // A request joining the first folder's walk is answered after the panel's.
    bool firstAnswered = false;
    insights_.request(first, [&](const FolderInsight&) { firstAnswered = true; });
    gates_[urlPath(first.url())]->release();
    ASSERT_TRUE(waitFor([&] { return firstAnswered; }));
    test::settleEvents();
    EXPECT_EQ(view->insight()->directCount, 5);
    EXPECT_TRUE(texts(*view).contains(QStringLiteral("5 items")));
}

TEST_F(FolderPeekViewTest, ExpandedSurvivesSwitchingAwayAndBack)
{
    const FileEntry parent = folder(QStringLiteral("Parent"), 0, {{QStringLiteral("Deep"), 2}});
    const FileEntry other = folder(QStringLiteral("Other"), 2);
    auto view = panel(parent);
    ASSERT_TRUE(answered(*view));
    button(*view, QStringLiteral("Deep"))->click();
    test::settleEvents();
    const QString deepId = nodeId(*view, QStringLiteral("Deep"));
    ASSERT_TRUE(view->isExpanded(deepId));
    view->setEntry(other);
    ASSERT_TRUE(answered(*view));
    view->setEntry(parent);
    ASSERT_TRUE(answered(*view));
    EXPECT_TRUE(view->isExpanded(deepId));
    EXPECT_TRUE(button(*view, QStringLiteral("Deep"))->isChecked());
    EXPECT_EQ(openButtons(*view), 1 + 2);
}

TEST_F(FolderPeekViewTest, AFailedScanShowsItsError)
{
    const FileEntry gone = folder(QStringLiteral("Gone"), 1);
    removeTree(urlPath(gone.url()));
    auto view = panel(gone);
    ASSERT_TRUE(answered(*view));
    ASSERT_TRUE(view->insight()->error.has_value());
    const QStringList shown = texts(*view);
    EXPECT_TRUE(shown.contains(QStringLiteral("Unavailable")));
    EXPECT_TRUE(shown.contains(QStringLiteral("\u2014")));
    EXPECT_TRUE(shown.contains(*view->insight()->error));
    EXPECT_EQ(openButtons(*view), 0);
}

TEST_F(FolderPeekViewTest, OpenEntersAFolderAndHandsAFileOn)
{
    auto view = panel(folder(QStringLiteral("Mixed"), 1, {{QStringLiteral("Inner"), 1}}));
    ASSERT_TRUE(answered(*view));
    QToolButton* openFile = button(*view, QStringLiteral("Open file00.txt"));
    ASSERT_NE(openFile, nullptr);
    openFile->click();
    ASSERT_TRUE(waitFor([&] { return !opener->opened.empty(); }));
    EXPECT_EQ(urlPath(opener->opened.back()), temp.file(QStringLiteral("tree/Mixed/file00.txt")));

    button(*view, QStringLiteral("Open Inner"))->click();
    ASSERT_TRUE(waitFor([&] { return urlPath(app_->activePane()->location()) == temp.file(QStringLiteral("tree/Mixed/Inner")); }));
}

} // namespace
} // namespace dozi::test
