#pragma once

#include "state/commands/DoziFileClipboard.h"

#include <QObject>
#include <QPointer>

class QClipboard;
class QMimeData;

namespace dozi {

// The system clipboard through QClipboard: files go out as text/uri-list, plain text (one
// path per line) and x-special/gnome-copied-files with the verb "copy" — a cut is never
// announced to other programs; the move stays Dozi's own. Qt has no change count: this
// counts every change of the clipboard, our own writes included.
class QtPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit QtPasteboard(QClipboard* clipboard, QObject* parent = nullptr);

    bool writeUrls(const QList<QUrl>& urls) override;
    QList<QUrl> readFileUrls() override;
    qint64 changeCount() const override { return changeCount_; }

private:
    void clipboardChanged();

    QClipboard* clipboard_;
    QPointer<QMimeData> written_;
    qint64 changeCount_ = 0;
};

} // namespace dozi
