#include "platform/QtPasteboard.h"

#include "state/services/MainThread.h"

#include <QClipboard>
#include <QMimeData>

namespace dozi {

QtPasteboard::QtPasteboard(QClipboard* clipboard, QObject* parent) : QObject(parent), clipboard_(clipboard)
{
    connect(clipboard_, &QClipboard::dataChanged, this, &QtPasteboard::clipboardChanged);
}

QtPasteboard::~QtPasteboard() { dropPending(); }

void QtPasteboard::clipboardChanged()
{
    // Our own write was counted when it was made.
    if (written_ && clipboard_->mimeData() == written_.data())
        return;
    written_.clear();
    // A list still being written is older than this change.
    dropPending();
    ++changeCount_;
}

void QtPasteboard::dropPending()
{
    if (pending_)
        pending_->stop->store(true);
    pending_.reset();
}

bool QtPasteboard::publish(FileListMimeData* data)
{
    written_ = data;
    clipboard_->setMimeData(data); // the clipboard owns it from here
    return clipboard_->mimeData() == data;
}

bool QtPasteboard::writeUrls(const QList<QUrl>& urls)
{
    dropPending();
    ++changeCount_;
    if (urls.size() <= writtenAtOnce)
        return publish(new FileListMimeData(urls, FileListMimeData::write(urls, std::atomic<bool>(false))));
    // Writing every form grows with the list: done on the pool.
    Pending pending{++writes_, urls, std::make_shared<std::atomic<bool>>(false)};
    auto forms = runInPool([urls, stop = pending.stop] { return FileListMimeData::write(urls, *stop); });
    whenFinished(forms, this, [this, id = pending.id, urls](FileListMimeData::Forms written) {
        if (!pending_ || pending_->id != id)
            return; // replaced meanwhile
        pending_.reset();
        (void)publish(new FileListMimeData(urls, std::move(written)));
    });
    pending_ = std::move(pending);
    return true;
}

QList<QUrl> QtPasteboard::readFileUrls()
{
    QList<QUrl> urls;
    if (pending_) {
        urls = pending_->urls;
    } else {
        const QMimeData* data = clipboard_->mimeData();
        // Our own list is read as it was written, never through its text.
        if (const auto* ours = qobject_cast<const FileListMimeData*>(data))
            urls = ours->fileUrls();
        else if (data && data->hasUrls())
            urls = data->urls();
    }
    for (const QUrl& url : urls)
        if (!url.isLocalFile())
            return {};
    return urls;
}

} // namespace dozi
