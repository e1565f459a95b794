#include "search/SearchService.h"

#include "common/FileUrl.h"
#include "listing/FolderOutline.h"
#include "listing/FolderWalk.h"
#include "listing/NameSort.h"
#include "search/UnconfirmedListings.h"

#include <algorithm>

namespace dozi {

namespace {

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Full case folding without a locale, near enough: upper case then lower case turns "ß"
// into "ss" and "ﬁ" into "fi", which a one-to-one lower-casing would miss.
QString foldCase(const QString& text)
{
    if (isAscii(text))
        return text.toLower();
    return text.normalized(QString::NormalizationForm_D).toUpper().toLower().normalized(QString::NormalizationForm_D);
}

// Whether an ASCII name holds an ASCII pattern in lower case, case ignored: what
// QString::contains with Qt::CaseInsensitive answers for these, as ASCII letters fold to
// their lower case and nothing else folds.
bool containsAsciiIgnoringCase(QStringView name, QStringView lowerPattern)
{
    const qsizetype length = lowerPattern.size();
    for (qsizetype start = 0; start + length <= name.size(); ++start) {
        qsizetype i = 0;
        for (; i < length; ++i) {
            char16_t c = name[start + i].unicode();
            if (c >= u'A' && c <= u'Z')
                c += u'a' - u'A';
            if (c != lowerPattern[i].unicode())
                break;
        }
        if (i == length)
            return true;
    }
    return false;
}

bool tagsMatch(const QStringList& requested, const QStringList& requestedFolded, const FileEntry& entry)
{
    if (requested.isEmpty())
        return true;
    if (entry.tags.isEmpty())
        return false;
    QStringList held;
    held.reserve(entry.tags.size());
    for (const QString& tag : entry.tags)
        held << foldCase(tag);
    return std::all_of(requestedFolded.begin(), requestedFolded.end(),
                       [&held](const QString& wanted) { return held.contains(wanted); });
}

// Counts the children a folder kept by name alone that its listing order puts before `last`
// (the match that reached the limit): each is examined, and links and unreadable items are
// skipped.
void countUnreadBefore(const FolderOutline& outline, const FileEntry& last, int& scanned, int& skipped)
{
    for (const FileEntry& unread : outline.unreadOutlines()) {
        if (!DirectoryService::nameOrder(unread, last))
            continue;
        ++scanned;
        if (unread.isSymbolicLink || unread.availability != FileAvailability::local)
            ++skipped;
    }
}

} // namespace

QString SearchService::searchKey(const QString& text)
{
    const QString folded = foldCase(text);
    if (isAscii(folded))
        return folded;
    QString key;
    key.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const QChar c = folded.at(i);
        if (c.isHighSurrogate() && i + 1 < folded.size() && folded.at(i + 1).isLowSurrogate()) {
            const char32_t codePoint = QChar::surrogateToUcs4(c, folded.at(i + 1));
            if (QChar::category(codePoint) != QChar::Mark_NonSpacing) {
                key += c;
                key += folded.at(i + 1);
            }
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            key += c;
    }
    return key;
}

Result<SearchResult> SearchService::search(const QUrl& root, const QString& query, const QStringList& tags,
                                           bool showHidden, int limit, const CancellationFlag& cancellation) const
{
    Result<FileEntry> rootEntry = DirectoryService::entry(root);
    if (!rootEntry.ok())
        return rootEntry.error();
    if (!rootEntry->isDirectory || rootEntry->isPackage || rootEntry->isSymbolicLink)
        return Error::fileRead(Error::fileReadUnsupportedScheme,
                               QStringLiteral("Choose a physical folder as the search location."));
    if (limit < 1)
        return SearchResult({}, 0, 0, {}, true);

    const QString pattern = searchKey(query.trimmed());
    const bool asciiPattern = isAscii(pattern);
    QStringList foldedTags;
    for (const QString& tag : tags)
        foldedTags << foldCase(tag);
    // Holds its own copies: listings started ahead may still run it after the search returns.
    const FolderOutline::NameFilter nameMatches = [pattern, asciiPattern](const QString& name) {
        if (pattern.isEmpty())
            return true;
        // An ASCII name folds to its lower case, which a case-insensitive search does anyway.
        if (isAscii(name))
            return asciiPattern && containsAsciiIgnoringCase(name, pattern);
        return searchKey(name).contains(pattern);
    };

    const QUrl rootUrl = standardized(root);
    // The walk lists ahead the folders the loop below enters; their listings are confirmed
    // here, many together.
    FolderWalk walk(
        rootUrl, showHidden, nameMatches, entryTypes_,
        [](const FileEntry& folder, const FolderOutline&) {
            return !folder.isPackage && !folder.isSymbolicLink && folder.availability == FileAvailability::local
                && !folder.isDownloading;
        },
        FolderWalk::Confirmation::byCaller);
    std::vector<FileEntry> matches;
    std::vector<ScanIssue> issues;
    int scanned = 0;
    int skipped = 0;
    UnconfirmedListings unconfirmed;
    const auto counts = [&] { return UnconfirmedListings::Counts{matches.size(), scanned, skipped}; };

    auto finish = [&](bool truncated) {
        // The listing order, by the names' keys made once each rather than collated at every
        // comparison.
        return SearchResult(NameSort::sorted(std::move(matches)), scanned, skipped, std::move(issues), truncated);
    };

    while (!walk.atEnd()) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        const QUrl folder = walk.nextFolder();
        Result<FolderOutline> listed = walk.next(cancellation);
        if (cancellation.isCancelled())
            return Error::cancelled();
        const QString folderPath = urlPath(folder);
        // Below a folder left out: never the search's.
        if (unconfirmed.isBelowDropped(folderPath)) {
            if (listed.ok())
                walk.release(std::move(*listed));
            continue;
        }
        if (!listed.ok()) {
            const Error& error = listed.error();
            if (error.isCancelled() || folder == rootUrl)
                return error;
            unconfirmed.addFailure(folder, error.text(), counts());
            continue;
        }

        // The outline holds the folder's matches and subfolders in listing order; the children
        // it kept by name alone match nothing and are never entered, so they only count, and
        // only where they stand matters when the limit is reached.
        FolderOutline& outline = *listed;
        if (folder == rootUrl) {
            if (Status valid = outline.confirm(); !valid.ok())
                return valid.error();
        } else {
            unconfirmed.add(outline, folder, counts());
        }
        std::vector<FileEntry>& entries = outline.entries();
        bool droppedHere = false;
        for (size_t index = 0; index < entries.size(); ++index) {
            FileEntry& entry = entries[index];
            if (cancellation.isCancelled())
                return Error::cancelled();
            const bool matched = nameMatches(entry.name) && tagsMatch(tags, foldedTags, entry);
            ++scanned;
            const bool settled = entry.availability == FileAvailability::local && !entry.isDownloading;
            const bool skippedEntry = entry.isPackage || entry.isSymbolicLink || !settled;
            const bool enter = !skippedEntry && entry.isDirectory;
            if (matched) {
                // The entry that reaches the limit is counted as examined, nothing more.
                matches.push_back(enter ? entry : std::move(entry));
                if (matches.size() >= static_cast<size_t>(limit)) {
                    // Only confirmed matches count: a listing that fails leaves room again.
                    unconfirmed.confirm(matches, scanned, skipped, issues);
                    if (unconfirmed.isDropped(folderPath)) {
                        droppedHere = true;
                        break;
                    }
                    if (matches.size() >= static_cast<size_t>(limit)) {
                        countUnreadBefore(outline, matches.back(), scanned, skipped);
                        return finish(true);
                    }
                }
            }
            if (enter)
                walk.enter(entry.url(), outline);
            else if (skippedEntry)
                ++skipped;
        }
        if (!droppedHere) {
            scanned += int(outline.unreadCount());
            skipped += int(outline.unreadCount(FolderOutline::Kind::link)
                           + outline.unreadCount(FolderOutline::Kind::unreadable));
        }
        walk.release(std::move(outline));
        if (unconfirmed.full())
            unconfirmed.confirm(matches, scanned, skipped, issues);
    }
    unconfirmed.confirm(matches, scanned, skipped, issues);
    return finish(false);
}

} // namespace dozi
