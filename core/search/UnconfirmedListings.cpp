/*
 * Holds back the folder listings of a search and settles them in batches, so that what came from a
 * folder whose path no longer leads to it can be taken out again. add and addFailure queue a
 * listing with the totals as they stood before it; confirm walks the queue, keeps or removes each
 * listing's share, then empties it. The dropped paths outlive a batch, so isDropped also answers
 * for folders dropped in earlier ones.
 */
#include "search/UnconfirmedListings.h"

#include "common/FileUrl.h"

#include <algorithm>
#include <optional>

namespace dozi {

void UnconfirmedListings::add(const FolderOutline& outline, const QUrl& folder, const Counts& before)
{
    taken_.push_back(Taken{outline.directory(), outline.readAt(), outline.hasSubfolders(), folder, urlPath(folder),
                           QString(), before});
}

void UnconfirmedListings::addFailure(const QUrl& folder, const QString& why, const Counts& before)
{
    taken_.push_back(Taken{nullptr, 0, false, folder, urlPath(folder), why, before});
}

void UnconfirmedListings::confirm(std::vector<FileEntry>& matches, int& scanned, int& skipped,
                                  std::vector<ScanIssue>& issues)
{
    const Counts now{matches.size(), scanned, skipped};
    // Matches found before the first queued listing are settled and stay. With two sibling
    // listings starting at 0 and 3 and 5 matches now, dropping the first moves matches 3 and 4 to
    // 0 and 1, and the erase leaves two.
    std::size_t kept = taken_.empty() ? matches.size() : taken_.front().before.matches;
    int scannedGone = 0;
    int skippedChange = 0;
    for (std::size_t i = 0; i < taken_.size(); ++i) {
        const Taken& folder = taken_[i];
        // A listing's share ends where the next one's begins, so listings must be queued in the
        // order they add to the result.
        const Counts& after = i + 1 == taken_.size() ? now : taken_[i + 1].before;
        const bool below = isBelowDropped(folder.path);
        std::optional<QString> why;
        if (!below && !folder.directory) {
            why = folder.failure;
        } else if (!below) {
            // The first check goes up to the root; the ones after it stop at the folders it
            // confirmed.
            if (Status valid = folder.directory->validate(folder.readAt, folder.hasSubfolders); !valid.ok())
                why = valid.error().text();
        }
        if (!below && !why) {
            for (std::size_t m = folder.before.matches; m < after.matches; ++m, ++kept) {
                if (kept != m)
                    matches[kept] = std::move(matches[m]);
            }
            continue;
        }
        scannedGone += after.scanned - folder.before.scanned;
        skippedChange -= after.skipped - folder.before.skipped;
        if (why) {
            // The folder itself counts as skipped.
            issues.push_back(ScanIssue{folder.url, *why});
            ++skippedChange;
            dropped_.push_back(folder.path);
        }
    }
    matches.erase(matches.begin() + std::ptrdiff_t(kept), matches.end());
    scanned -= scannedGone;
    skipped += skippedChange;
    taken_.clear();
}

bool UnconfirmedListings::isDropped(const QString& path) const
{
    return std::find(dropped_.begin(), dropped_.end(), path) != dropped_.end() || isBelowDropped(path);
}

bool UnconfirmedListings::isBelowDropped(const QString& path) const
{
    // The character after the prefix must be a slash: "/a/bc" is not below "/a/b", but "/a/b/c"
    // is. A dropped path that ends in a slash already supplies it.
    return std::any_of(dropped_.begin(), dropped_.end(), [&path](const QString& above) {
        return path.size() > above.size() && path.startsWith(above)
            && (above.endsWith(u'/') || path.at(above.size()) == u'/');
    });
}

} // namespace dozi
