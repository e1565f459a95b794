// Cases that need permission errors: skipped as root, run as an ordinary user in CI.
#include "ReviewTestSupport.h"

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

// Mode 0 on one folder makes its listing fail while its siblings stay readable. The folder itself
// still appears among the entries, because listing sub needs no permission on sub/closed; what is
// missing is the file x inside it.
TEST_F(ReviewHome, AnUnreadableSubfolderIsNamedAndTheRestIsStillReviewed)
{
    // Root passes permission checks, so the chmod below would provoke no EACCES.
    DOZI_SKIP_IF_ROOT();
    const QString root = at("root");
    put(root + "/sub/closed/x", "x");
    put(root + "/sub/later", "l");
    put(root + "/other", "o");
    // This comes after the puts, since nothing can be created in the folder once its mode is 0.
    ASSERT_EQ(::chmod(encoded(root + "/sub/closed").constData(), 0), 0);
    const ExposedReview review = service();
    ExposedReview::Budget budget = review.makeBudget(1000, 60);
    const auto result = review.walk(fileUrl(root), reviewOptions(), budget, {});
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->issues.size(), 1u);
    // The issue names the folder that could not be listed; its parent's other items stay.
    EXPECT_EQ(result->issues[0].url, fileUrl(root + "/sub/closed"));
    EXPECT_EQ(result->issues[0].message, Error::posix(EACCES).text());
    EXPECT_FALSE(result->complete);
    QStringList paths;
    for (const auto& item : result->entries)
        paths << item.path;
    // Sorting frees the comparison from the order of the walk.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"other", "sub", "sub/closed", "sub/later"}));
}

// Mode 0444 leaves the launcher readable, so it is still counted in the summary, but it is not a
// candidate.
TEST_F(ReviewHome, ALauncherThatIsNotWritableIsNotOffered)
{
    DOZI_SKIP_IF_ROOT();
    const QString applications = at(".local/share/applications");
    put(applications + "/org.example.Mine.desktop", "[Desktop Entry]\nName=Mine\n");
    put(applications + "/org.example.Locked.desktop", "[Desktop Entry]\nName=Locked\n");
    ASSERT_EQ(::chmod(encoded(applications + "/org.example.Locked.desktop").constData(), 0444), 0);
    makeDir(at("Downloads"));
    const SmartReviewOptions options(false, false, {fileUrl(applications)}, {}, {}, {}, {}, 1000, 1000, 60, 1 << 20,
                                     1 << 20);
    const auto result = service().scan(fileUrl(at("Downloads")), options, Date::now());
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    // The position is fixed by the section order; the next assertion stops the test if that order
    // shifts.
    const SmartReviewSection& apps = result->sections[5];
    ASSERT_EQ(apps.category, SmartReviewCategory::unusedApplications);
    ASSERT_EQ(apps.candidates.size(), 1u);
    EXPECT_EQ(apps.candidates[0].entry.name, QStringLiteral("org.example.Mine.desktop"));
    EXPECT_TRUE(apps.summary.startsWith(QStringLiteral("Checked 2 application launchers")));
}
