/*
 * Checks the value types of the review and the service's static helpers, without walking a folder.
 * The model tests cover option limits, raw names, identifiers and the flattening of sections into
 * one candidate list. The helper tests cover path cleaning, byte sums, name patterns, issue
 * marking and sort orders. Several expectations fix an exact order, so a new category or location
 * means updating them.
 */
#include "ReviewTestSupport.h"

#include "smartreview/SmartReviewCandidate.h"
#include "smartreview/SmartReviewResult.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

TEST(SmartReviewModel, OptionsAreClamped)
{
    // The large-file threshold has a floor of 1, so 0 becomes 1. The entry, time and hash limits
    // have a floor of 0, which the negative values are raised to.
    const SmartReviewOptions low(true, true, {}, {}, {}, {}, {}, 0, -5, -1, -1, -1);
    EXPECT_EQ(low.largeFileBytes, 1);
    EXPECT_EQ(low.maxEntries, 0);
    EXPECT_EQ(low.maxDuration, 0);
    EXPECT_EQ(low.maxHashBytes, 0);
    EXPECT_EQ(low.maxHashFileBytes, 0);
    // Comparisons with NaN are false, so whether a clamp yields 0 or passes NaN on depends on the
    // order of its operands. The valid 3 shows that good values are kept.
    const SmartReviewOptions negative(false, false, {}, {}, {}, {}, {}, -5, 3, std::nan(""), 5, 6);
    EXPECT_EQ(negative.largeFileBytes, 1);
    EXPECT_EQ(negative.maxDuration, 0);
    EXPECT_EQ(negative.maxEntries, 3);
}

TEST(SmartReviewModel, RawValuesTitlesAndIds)
{
    EXPECT_EQ(SmartReviewCategory::fromRawValue(QStringLiteral("oldDownloads")),
              std::optional(SmartReviewCategory(SmartReviewCategory::oldDownloads)));
    // Raw names are case-sensitive, and an unknown or empty name yields no value, not a default.
    EXPECT_FALSE(SmartReviewCategory::fromRawValue(QStringLiteral("OldDownloads")));
    EXPECT_FALSE(SmartReviewCategory::fromRawValue(QString()));
    EXPECT_EQ(caseFromName<SmartReviewProof>(QStringLiteral("contentMatch")), SmartReviewProof::contentMatch);
    EXPECT_FALSE(caseFromName<SmartReviewAvailability>(QStringLiteral("Checked")));
    const auto all = SmartReviewCategory::allCases();
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all.front().title(), QStringLiteral("Duplicate contents"));
    EXPECT_EQ(all.back().symbol(), QStringLiteral("archivebox"));

    // The entry's own identifier contains colons; the candidate's puts the category in front and
    // leaves them unescaped.
    const FileEntry entry(QStringLiteral("12:34:/a/b:c"), fileUrl(QStringLiteral("/a/b:c")), QStringLiteral("b:c"), false,
                          false, false, 1, std::nullopt, std::nullopt, FileKind::other, FileAvailability::local, {},
                          true, false);
    const SmartReviewCandidate candidate = candidateOf(entry, SmartReviewCategory::largeFiles, 0);
    EXPECT_EQ(candidate.id(), QStringLiteral("largeFiles:12:34:/a/b:c"));

    SmartReviewResult result;
    // Sizes encode the section and position: 20 and 21, then nothing, then 30, 31 and 32. Finding
    // 30 at index 2 shows that the empty section leaves no gap and that section order is kept.
    for (const int count : {2, 0, 3}) {
        SmartReviewSection section{SmartReviewCategory::largeFiles, {}, SmartReviewAvailability::notRequested, {}, {}};
        for (int i = 0; i < count; ++i)
            section.candidates.push_back(candidateOf(entry, SmartReviewCategory::largeFiles, count * 10 + i));
        result.sections.push_back(section);
    }
    const auto candidates = result.candidates();
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates[0].logicalBytes, 20);
    EXPECT_EQ(candidates[1].logicalBytes, 21);
    EXPECT_EQ(candidates[2].logicalBytes, 30);
}

TEST(SmartReviewModel, LocationsAndHome)
{
    const QUrl home = fileUrl(QStringLiteral("/home/user"));
    const auto locations = SmartReviewService::locations(home);
    QStringList ids;
    for (const SmartReviewLocation& location : locations)
        ids << location.id();
    // An identifier is the category and the path joined by a colon. The order is part of the
    // expectation, and the check of index 7 below relies on it.
    EXPECT_EQ(ids, (QStringList{"developerCaches:/home/user/Library/Developer/Xcode/DerivedData",
                                "developerCaches:/home/user/.npm/_cacache",
                                "developerCaches:/home/user/.cache/pip",
                                "developerCaches:/home/user/.cache/yarn",
                                "developerCaches:/home/user/.cache/CocoaPods",
                                "unusedApplications:/usr/local/share/applications",
                                "unusedApplications:/home/user/.local/share/applications",
                                "unusedApplications:/usr/share/applications",
                                "appLeftovers:/home/user/.cache",
                                "appLeftovers:/home/user/.local/share",
                                "appLeftovers:/home/user/.config"}));
    EXPECT_EQ(locations[7].name, QStringLiteral("System applications (inventory only)"));

    // The home is normalised when the service is built: \"..\" removes \"user\" and \".\"
    // disappears.
    const SmartReviewService service(QUrl::fromLocalFile(QStringLiteral("/home/user/../other/./me")));
    EXPECT_EQ(urlPath(service.home()), QStringLiteral("/home/other/me"));
}

TEST(SmartReviewHelpers, UniqueBytesNamesAndOrders)
{
    // Paths are compared after cleaning, so /a/./b repeats /a/b. The first occurrence keeps its
    // place.
    const auto urls = ExposedReview::unique({QUrl::fromLocalFile(QStringLiteral("/a/b")),
                                             QUrl::fromLocalFile(QStringLiteral("/a/./b")),
                                             QUrl::fromLocalFile(QStringLiteral("/c"))});
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urlPath(urls[0]), QStringLiteral("/a/b"));
    EXPECT_EQ(urlPath(urls[1]), QStringLiteral("/c"));

    // Path and name are the same for all of these entries; the resource identity passed last tells
    // them apart.
    const auto entry = [](const char* identity, qint64 size) {
        return FileEntry(QString::fromLatin1(identity) + QStringLiteral(":/x"), fileUrl(QStringLiteral("/x")),
                         QStringLiteral("x"), false, false, false, size, std::nullopt, std::nullopt, FileKind::other,
                         FileAvailability::local, {}, true, false, QString::fromLatin1(identity));
    };
    // Entries sharing an identity are one file on disk and count once: 10 + 5, not 25.
    EXPECT_EQ(ExposedReview::uniqueBytes({entry("1:1", 10), entry("1:1", 10), entry("1:2", 5)}), 15);
    // The sum stops at the largest value, where a plain signed addition would overflow.
    EXPECT_EQ(ExposedReview::uniqueBytes({entry("1:1", std::numeric_limits<qint64>::max()), entry("1:2", 5)}),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(ExposedReview::uniqueBytes({}), 0);

    // The phrase has to open the name. Case and the space between the words do not matter, but a
    // hyphen does not match.
    for (const char* name : {"Screen Recording 2024-01-01 at 10.00.mov", "screenrecording 2024.mov",
                             "SCREENSHOT RECORDING 1.mp4", "Screencast from 2024-01-01.webm"})
        EXPECT_TRUE(ExposedReview::screenRecording(QLatin1String(name))) << name;
    for (const char* name : {"My Screen Recording.mov", "screen-recording.mov", "notes.txt"})
        EXPECT_FALSE(ExposedReview::screenRecording(QLatin1String(name))) << name;

    // Stricter than the metadata reader's check: at least three parts are needed, so
    // \"com.example\" fails here.
    for (const char* name : {"com.example.App", "org.gnome-1.Tool2.x"})
        EXPECT_TRUE(ExposedReview::bundleID(QLatin1String(name))) << name;
    for (const char* name : {"com.example", "com..example.App", "com.exam_ple.App", ".com.example.App",
                             "com.example.App.", "com.éxample.App"})
        EXPECT_FALSE(ExposedReview::bundleID(QString::fromUtf8(name))) << name;

    ExposedReview::Sections sections;
    SmartReviewSection large{SmartReviewCategory::largeFiles, {}, SmartReviewAvailability::notRequested, {}, {}};
    large.availability = SmartReviewAvailability::checked;
    const FileEntry one = entry("1:1", 1);
    large.candidates.push_back(candidateOf(one, SmartReviewCategory::largeFiles, 1));
    sections.emplace(SmartReviewCategory::largeFiles, large);
    // An issue overrides the checked state and sets the summary, but candidates already found stay
    // in the section.
    ExposedReview::markIssue(sections, SmartReviewCategory::largeFiles, fileUrl(QStringLiteral("/r")),
                             QStringLiteral("Refused."));
    // This category has no section, so the call must not create one; the size check at the end of
    // this block depends on it.
    ExposedReview::markIssue(sections, SmartReviewCategory::duplicates, fileUrl(QStringLiteral("/r")),
                             QStringLiteral("Ignored."));
    const SmartReviewSection& marked = sections.at(SmartReviewCategory::largeFiles);
    EXPECT_EQ(marked.availability, SmartReviewAvailability::unavailable);
    EXPECT_EQ(marked.summary, QStringLiteral("Refused."));
    EXPECT_EQ(marked.candidates.size(), 1u);
    ASSERT_EQ(marked.issues.size(), 1u);
    EXPECT_EQ(sections.size(), 1u);

    const auto sized = [&](const char* identity, qint64 bytes) {
        return candidateOf(entry(identity, bytes), SmartReviewCategory::largeFiles, bytes);
    };
    // Larger sizes come first. The two equal ones start in the wrong order, so 2:2 before 3:3
    // shows that ties are broken by identity and not by input order.
    std::vector<SmartReviewCandidate> candidates{sized("3:3", 5000000), sized("9:9", 9000000), sized("2:2", 5000000)};
    ExposedReview::sortCandidates(candidates);
    EXPECT_EQ(candidates[0].entry.resourceIdentity(), QStringLiteral("9:9"));
    EXPECT_EQ(candidates[1].entry.resourceIdentity(), QStringLiteral("2:2"));
    EXPECT_EQ(candidates[2].entry.resourceIdentity(), QStringLiteral("3:3"));

    // The smaller group comes first in the input and by digest, so only sorting by size puts 1000
    // in front.
    std::vector<DuplicateGroup> groups{DuplicateGroup{QStringLiteral("aa"), 200, {}}, DuplicateGroup{QStringLiteral("bb"), 1000, {}}};
    ExposedReview::sortGroups(groups);
    EXPECT_EQ(groups[0].size, 1000);
}
