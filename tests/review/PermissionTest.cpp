// Cases that need permission errors: skipped as root, run as an ordinary user in CI.
#include "ReviewTestSupport.h"

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

TEST_F(ReviewHome, UnreadableSubfolderAbandonsItsParent)
{
    DOZI_SKIP_IF_ROOT();
    const QString root = at("root");
    put(root + "/sub/closed/x", "x");
    put(root + "/other", "o");
    ASSERT_EQ(::chmod(encoded(root + "/sub/closed").constData(), 0), 0);
    const ExposedReview review = service();
    ExposedReview::Budget budget = review.makeBudget(1000, 60);
    const auto result = review.walk(fileUrl(root), reviewOptions(), budget, {});
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->issues.size(), 1u);
    // The issue names the folder whose listing was abandoned, not the unreadable one.
    EXPECT_EQ(result->issues[0].url, fileUrl(root + "/sub"));
    EXPECT_EQ(result->issues[0].message, Error::posix(EACCES).text());
    EXPECT_FALSE(result->complete);
}
