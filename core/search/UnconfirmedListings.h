#pragma once

#include "listing/CreativePinnedDirectory.h"
#include "listing/FolderOutline.h"
#include "model/FileEntry.h"
#include "search/ScanIssue.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <vector>

namespace dozi {

// The listings a search took and has not confirmed yet (that each folder's path still led to
// it after it was read), with what each added to the result, and the folders that failed to
// list meanwhile. Confirmed together, the folders above them are checked once for many
// listings rather than once for each. A listing that fails takes back what it added, and
// everything below its folder is left out, issues included, as if the search had never
// entered it. One search's, used on its thread.
class UnconfirmedListings {
public:
    // How far the result had come.
    struct Counts {
        std::size_t matches;
        int scanned;
        int skipped;
    };

    // Enough that the folders above are checked seldom, few enough to hold.
    static constexpr std::size_t together = 64;

    bool full() const { return taken_.size() >= together; }

    // A folder listed, before it adds anything to the result: what it adds goes to the end.
    void add(const FolderOutline& outline, const QUrl& folder, const Counts& before);
    // A folder that failed to list, for the reason given: an issue once confirmed.
    void addFailure(const QUrl& folder, const QString& why, const Counts& before);

    // Confirms what was taken, in the order taken (a folder before those below it), and
    // takes back what each listing that fails added.
    void confirm(std::vector<FileEntry>& matches, int& scanned, int& skipped, std::vector<ScanIssue>& issues);

    // Whether the folder at `path` (a URL's path) was left out: its listing failed, or it is
    // below one that did.
    bool isDropped(const QString& path) const;
    bool isBelowDropped(const QString& path) const;

private:
    struct Taken {
        CreativePinnedDirectory::Ptr directory; // none for a folder that failed to list
        quint64 readAt;
        bool hasSubfolders;
        QUrl url;
        QString path;
        QString failure;
        Counts before;
    };
    std::vector<Taken> taken_;
    std::vector<QString> dropped_;
};

} // namespace dozi
