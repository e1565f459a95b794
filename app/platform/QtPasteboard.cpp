#include "platform/QtPasteboard.h"

#include "common/FileUrl.h"

#include <QClipboard>
#include <QMimeData>

namespace dozi {

QtPasteboard::QtPasteboard(QClipboard* clipboard, QObject* parent) : QObject(parent), clipboard_(clipboard)
{
    connect(clipboard_, &QClipboard::dataChanged, this, &QtPasteboard::clipboardChanged);
}

void QtPasteboard::clipboardChanged()
{
    // Our own write was counted when it was made.
    if (written_ && clipboard_->mimeData() == written_.data())
        return;
    written_.clear();
    ++changeCount_;
}

bool QtPasteboard::writeUrls(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    QStringList paths;
    QByteArray exact;
    bool allText = true;
    QByteArray gnome("copy");
    for (const QUrl& url : urls) {
        const QByteArray bytes = pathBytes(url);
        allText = allText && isValidUtf8(bytes);
        paths << displayPath(url);
        exact += (exact.isEmpty() ? QByteArray() : QByteArray("\n")) + bytes;
        gnome += '\n' + url.toEncoded();
    }
    data->setText(paths.join(QLatin1Char('\n')));
    // A path that is not valid UTF-8 has no text form: plain text then carries its bytes.
    if (!allText)
        data->setData(QStringLiteral("text/plain"), exact);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    ++changeCount_;
    written_ = data;
    clipboard_->setMimeData(data); // the clipboard owns it from here
    return clipboard_->mimeData() == data;
}

QList<QUrl> QtPasteboard::readFileUrls()
{
    const QMimeData* data = clipboard_->mimeData();
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls)
        if (!url.isLocalFile())
            return {};
    return urls;
}

} // namespace dozi
