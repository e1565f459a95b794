#pragma once

#include <QtGlobal>

#include <atomic>

namespace dozi {

// The errors one walk's enumeration met (a subfolder that would not open, a failing read of a
// folder): counted apart from the items passed over, and read once when the walk ends.
class FolderScanIssueCount {
public:
    void add() { count_.fetch_add(1, std::memory_order_relaxed); }
    qint64 count() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<qint64> count_{0};
};

} // namespace dozi
