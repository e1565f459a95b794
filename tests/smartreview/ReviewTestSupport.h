/*
 * Gives review tests a temporary home folder, a clock they control and a service whose inner steps
 * they can call directly. The fixture creates the home, points the environment at it and then
 * makes the clock. Services it hands out are built on that home and share that one clock, so
 * advancing it also moves time for a service made earlier.
 */
#pragma once

#include "smartreview/SmartReviewService.h"

#include "../space/SpaceTestSupport.h"

#include <atomic>
#include <chrono>

namespace dozi::test {

// The service with its building blocks reachable from tests.
class ExposedReview : public SmartReviewService {
public:
    using SmartReviewService::SmartReviewService;
    using SmartReviewService::Budget;
    using SmartReviewService::Hash;
    using SmartReviewService::Sections;
    using SmartReviewService::Tracked;
    using SmartReviewService::Walk;
    using SmartReviewService::bundleID;
    using SmartReviewService::hash;
    using SmartReviewService::makeBudget;
    using SmartReviewService::markIssue;
    using SmartReviewService::parent;
    using SmartReviewService::screenRecording;
    using SmartReviewService::sortCandidates;
    using SmartReviewService::sortGroups;
    using SmartReviewService::tracked;
    using SmartReviewService::unique;
    using SmartReviewService::uniqueBytes;
    using SmartReviewService::validateScope;
    using SmartReviewService::walk;
};

// A monotonic clock that moves only when told; the wall clock stays real unless set.
class FakeClock : public TaskClock {
public:
    Instant monotonicNow() const override { return Instant(std::chrono::nanoseconds(nanos.load())); }
    Date wallNow() const override { return wall ? *wall : Date::now(); }
    // The product is cut to whole nanoseconds: from the initial one second, advance(20) makes the
    // next reading 21 seconds.
    void advance(double seconds) { nanos += qint64(seconds * 1e9); }

    // Atomic, so a callback may advance the clock while another thread reads it.
    std::atomic<qint64> nanos{1000000000};
    std::optional<Date> wall;
};

// A home folder of its own with HOME and the XDG folders inside it.
class ReviewHome : public ::testing::Test {
protected:
    // A derived fixture that overrides this must call it first, because at() and service() depend
    // on what it sets.
    void SetUp() override
    {
        home = dir.path() + QStringLiteral("/home");
        makeDir(home);
        // All five variables name the home itself, so XDG_DATA_HOME is not .local/share here.
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DOZI_DATA_DIRECTORY"})
            qputenv(variable, encoded(home));
        clock = std::make_shared<FakeClock>();
    }

    QString at(const QString& relative) const { return home + QLatin1Char('/') + relative; }
    ExposedReview service(SmartReviewService::Observed observed = nullptr,
                          std::optional<std::vector<SmartReviewLocation>> locations = std::nullopt,
                          SmartReviewService::Indexed indexed = nullptr) const
    {
        return ExposedReview(fileUrl(home), std::move(indexed), std::move(observed), clock, std::move(locations));
    }

    TempDir dir;
    QString home;
    // Null until SetUp; kept as FakeClock so that tests can advance it.
    std::shared_ptr<FakeClock> clock;
};

inline SmartReviewCandidate candidateOf(const FileEntry& entry, SmartReviewCategory category, qint64 bytes)
{
    return SmartReviewCandidate{entry, category, bytes, false, {}, SmartReviewProof::unverified, false,
                                std::nullopt, {}, {}, {}};
}

// Both hash limits default to 1 TiB, so small test files do not reach them unless a test passes
// less.
inline SmartReviewOptions reviewOptions(std::vector<QUrl> projects = {}, qint64 maxHashBytes = 1LL << 40,
                                        qint64 maxHashFileBytes = 1LL << 40)
{
    return SmartReviewOptions(false, false, {}, {}, {}, {}, std::move(projects), 1000, 100000, 60, maxHashBytes,
                              maxHashFileBytes);
}

} // namespace dozi::test
