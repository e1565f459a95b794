#pragma once

#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include <atomic>

namespace dozi {

// A list of files as the clipboard offers it: text/uri-list, plain text (one path per line,
// the paths' bytes where one is not valid UTF-8) and x-special/gnome-copied-files with the verb
// "copy". Every form is written before the data is made (write() may run on a worker), so
// answering another program never makes the main thread go through the list.
class FileListMimeData : public QMimeData {
    Q_OBJECT
public:
    struct Forms {
        QByteArray uriList;
        // Text where every path is valid UTF-8 (empty otherwise), and the plain text's bytes.
        QString text;
        QByteArray plain;
        bool plainIsText = true;
        QByteArray gnome;
    };
    // The forms of `urls`; stops early, with partial forms, once `stop` is set.
    static Forms write(const QList<QUrl>& urls, const std::atomic<bool>& stop);

    FileListMimeData(QList<QUrl> urls, Forms forms);

    // The files as they were given, for readers in this process.
    const QList<QUrl>& fileUrls() const { return urls_; }

    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QList<QUrl> urls_;
    Forms forms_;
};

} // namespace dozi
