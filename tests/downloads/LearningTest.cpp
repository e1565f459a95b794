// Finished moves reach the suggestion memory through the real window model and engine.
#include "AppModelFixture.h"

#include "common/FileUrl.h"
#include "downloads/SuggestionMemoryStore.h"

#include <QFile>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

using namespace std::chrono_literals;

// Drives a real window model through file moves between two panes and checks what the suggestion
// memory keeps of them. The cases first make folders and files under the temp directory and write
// the memory preferences to the fixture's store, and only then build a window on it. The move goes
// through selection, review plan and commit, so the memory is reached the way a finished operation
// reaches it. Results are read back through the window's memory, a second window's memory, the
// status text or the raw store keys.
struct LearningTest : AppModelFixture {
    QUrl folder(const QString& relative)
    {
        makeDir(temp.file(relative));
        return temp.url(relative);
    }
    // Comparing the loaded location with the wanted one matters after a navigate: a pane may still
    // hold the entries of the folder it is leaving.
    static bool listed(PaneModel* pane)
    {
        return pane->loadedLocation() == std::optional<QUrl>(pane->location()) && !pane->isLoading();
    }

    // Moves everything in `from` to `to` through the review, as the user would.
    void moveAll(AppModel& window, const QUrl& from, const QUrl& to)
    {
        // This toggles, so it expects a first tab that is not split yet; the second pane's pointer
        // is read only afterwards.
        window.toggleSplit();
        PaneModel* first = window.tabs()[0].pane;
        PaneModel* second = window.tabs()[0].second;
        second->navigate(to, true);
        ASSERT_TRUE(waitFor([&] { return listed(first) && listed(second); }));
        ASSERT_EQ(first->location(), from);
        // The ids are gathered after both panes have finished listing, since an earlier read could
        // select nothing or only part of the folder.
        QSet<QString> ids;
        for (const FileEntry& entry : first->entries())
            ids.insert(entry.id());
        first->setSelection(ids);
        window.transferToOtherPane(true);
        // The plan is an optional that the commit dereferences, so it has to be there first.
        ASSERT_TRUE(waitFor([&] { return window.reviewPlan().has_value(); }));
        QFuture<void> committed = window.commitReview(*window.reviewPlan());
        // A failed ASSERT here leaves only this helper, not the test that called it, which is why
        // the tests check for the moved file before they look at the memory.
        ASSERT_TRUE(waitFor([&] { return committed.isFinished(); }, 20s));
    }

    void allow(const QUrl& root)
    {
        SuggestionMemoryStore settings(*store);
        SuggestionMemoryPreferences preferences;
        preferences.enabled = true;
        preferences.allowedRoots = {root};
        ASSERT_TRUE(settings.configure(preferences).ok());
    }
};

TEST_F(LearningTest, MovesInsideAnAllowedFolderAreLearnedAndSuggested)
{
    const QUrl inbox = folder(QStringLiteral("home/Downloads"));
    const QUrl filed = folder(QStringLiteral("home/Papers"));
    writeFile(temp.file(QStringLiteral("home/Downloads/one.pdf")), "1");
    writeFile(temp.file(QStringLiteral("home/Downloads/two.pdf")), "2");
    allow(temp.url(QStringLiteral("home")));

    auto window = model(inbox);
    settle(*window);
    moveAll(*window, inbox, filed);
    ASSERT_TRUE(QFile::exists(temp.file(QStringLiteral("home/Papers/one.pdf"))));
    ASSERT_FALSE(window->receipts().empty());
    const OperationReceipt moved = window->receipts().front();

    Result<std::vector<SuggestionMemoryRecord>> learned = window->memory().records();
    ASSERT_TRUE(learned.ok());
    ASSERT_EQ(learned->size(), 2u);
    for (const SuggestionMemoryRecord& record : *learned) {
        // Both files were moved by one operation, so both records carry that operation's start
        // time.
        EXPECT_EQ(record.createdAt, moved.startedAt);
        EXPECT_EQ(parentUrl(record.destination), filed);
        EXPECT_EQ(parentUrl(record.source), inbox);
    }

    // Another window's memory on the same store suggests the folder for the next PDF.
    writeFile(temp.file(QStringLiteral("home/Downloads/three.pdf")), "3");
    Result<FileEntry> next = DirectoryService::entry(temp.url(QStringLiteral("home/Downloads/three.pdf")));
    ASSERT_TRUE(next.ok());
    auto other = model(inbox);
    settle(*other);
    Result<std::vector<LearnedSuggestion>> suggested = other->memory().suggestions(*next);
    ASSERT_TRUE(suggested.ok());
    ASSERT_EQ(suggested->size(), 1u);
    EXPECT_EQ((*suggested)[0].destination, filed);
    // Two records, one.pdf and two.pdf, lead to the same folder and fold into one suggestion with
    // a count of 2.
    EXPECT_EQ((*suggested)[0].evidenceCount, 2);
}

TEST_F(LearningTest, AMemoryThatCannotBeWrittenIsNamedInTheStatusLine)
{
    const QUrl inbox = folder(QStringLiteral("home/Downloads"));
    const QUrl filed = folder(QStringLiteral("home/Papers"));
    writeFile(temp.file(QStringLiteral("home/Downloads/one.pdf")), "1");
    // Preferences that cannot be read fail every write of the memory.
    ASSERT_TRUE(store->saveBytes("{\"enabled\": \"yes\"}", SuggestionMemoryStore::preferencesKey).ok());

    auto window = model(inbox);
    settle(*window);
    moveAll(*window, inbox, filed);
    ASSERT_TRUE(QFile::exists(temp.file(QStringLiteral("home/Papers/one.pdf"))));
    ASSERT_TRUE(window->status().has_value());
    // Only the end of the status is compared; the text before the separator is free to change.
    EXPECT_TRUE(window->status()->endsWith(QStringLiteral(" · Local suggestion memory couldn’t be updated.")))
        << window->status()->toStdString();
}

TEST_F(LearningTest, MovesOutsideTheAllowedFoldersAreNotLearned)
{
    const QUrl inbox = folder(QStringLiteral("home/Downloads"));
    const QUrl elsewhere = folder(QStringLiteral("elsewhere"));
    writeFile(temp.file(QStringLiteral("home/Downloads/one.pdf")), "1");
    // The source lies under the allowed root and the destination beside it, so an allowed source
    // alone must not be enough.
    allow(temp.url(QStringLiteral("home")));

    auto window = model(inbox);
    settle(*window);
    moveAll(*window, inbox, elsewhere);
    ASSERT_TRUE(QFile::exists(temp.file(QStringLiteral("elsewhere/one.pdf"))));
    // Listing the raw keys shows that no record was stored, not merely that none is offered.
    Result<QStringList> keys = store->keys(SuggestionMemoryStore::recordPrefix);
    ASSERT_TRUE(keys.ok());
    EXPECT_TRUE(keys->isEmpty());
    EXPECT_FALSE(window->status().value_or(QString()).contains(QStringLiteral("suggestion memory")));
}

} // namespace
} // namespace dozi::test
