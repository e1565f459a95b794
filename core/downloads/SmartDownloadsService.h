#pragma once

#include "downloads/SmartDownloadsSnapshot.h"

namespace dozi {

// Groups a Downloads folder's entries by kind or by date added.
class SmartDownloadsService {
public:
    // A complete snapshot of the given entries (every one analysed, whatever the budgets),
    // grouped as the options say. Synchronous; never fails.
    static SmartDownloadsSnapshot analyze(const std::vector<FileEntry>& entries, const QUrl& folder,
                                          const SmartDownloadsOptions& options);
};

} // namespace dozi
