#include "state/commands/DoziFileClipboard.h"

#include "common/FileUrl.h"

#include <algorithm>

namespace dozi {

namespace {

// Lists compare by the paths' bytes, not by URL text.
bool samePaths(const QList<QUrl>& a, const QList<QUrl>& b)
{
    if (a.size() != b.size())
        return false;
    // The list written is the list read back while nothing else took the clipboard.
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (pathBytes(a[i]) != pathBytes(b[i]))
            return false;
    return true;
}

} // namespace

bool DoziFileClipboard::write(const QList<QUrl>& urls, bool moving)
{
    // A list of files alone is kept as it is, shared rather than copied.
    QList<QUrl> files = urls;
    if (!std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
        files.clear();
        for (const QUrl& url : urls)
            if (url.isLocalFile())
                files.append(url);
    }
    if (files.isEmpty())
        return false;
    const bool written = pasteboard_->writeUrls(files);
    if (written && moving)
        pendingMove_ = PendingMove{pasteboard_->changeCount(), files};
    else
        pendingMove_.reset();
    return written;
}

DoziFileClipboard::Contents DoziFileClipboard::read()
{
    // A clipboard manager takes the clipboard over with the same list, which counts as a
    // change: the cut holds as long as the clipboard holds its files.
    const QList<QUrl> urls = pasteboard_->readFileUrls();
    if (pendingMove_ && samePaths(pendingMove_->urls, urls))
        return Contents{urls, true};
    pendingMove_.reset();
    return Contents{urls, false};
}

QString DoziFileClipboard::movedKey(const QUrl& url)
{
    return QString::fromLatin1(pathBytes(url).toPercentEncoding("/"));
}

void DoziFileClipboard::completedMove(const std::map<QString, QUrl>& moved)
{
    if (!pendingMove_ || pendingMove_->urls.isEmpty() || !samePaths(pendingMove_->urls, pasteboard_->readFileUrls()))
        return;
    bool affected = false;
    QList<QUrl> updated;
    for (const QUrl& url : pendingMove_->urls) {
        const auto found = moved.find(movedKey(url));
        affected = affected || found != moved.end();
        updated.append(found != moved.end() ? found->second : url);
    }
    if (!affected)
        return;
    write(updated, false);
}

} // namespace dozi
