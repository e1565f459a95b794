#include "platform/FileListMimeData.h"

#include "common/FileUrl.h"

namespace dozi {

namespace {

const QString uriListFormat = QStringLiteral("text/uri-list");
const QString plainFormat = QStringLiteral("text/plain");
const QString gnomeFormat = QStringLiteral("x-special/gnome-copied-files");

// How many items are written between two looks at the stop flag.
constexpr qsizetype stopCheckInterval = 1024;

} // namespace

FileListMimeData::Forms FileListMimeData::write(const QList<QUrl>& urls, const std::atomic<bool>& stop)
{
    Forms forms;
    forms.gnome = "copy";
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (i % stopCheckInterval == 0 && stop.load(std::memory_order_relaxed))
            return forms;
        const QUrl& url = urls[i];
        const QByteArray bytes = pathBytes(url);
        const QByteArray encoded = url.toEncoded();
        forms.uriList += encoded;
        forms.uriList += "\r\n";
        forms.gnome += '\n';
        forms.gnome += encoded;
        if (i > 0) {
            forms.plain += '\n';
            forms.text += QLatin1Char('\n');
        }
        forms.plain += bytes;
        forms.plainIsText = forms.plainIsText && isValidUtf8(bytes);
        if (forms.plainIsText)
            forms.text += displayPath(bytes);
    }
    // A path that is not valid UTF-8 has no text form: plain text then carries its bytes.
    if (forms.plainIsText)
        forms.plain = forms.text.toUtf8();
    else
        forms.text.clear();
    return forms;
}

FileListMimeData::FileListMimeData(QList<QUrl> urls, Forms forms) : urls_(std::move(urls)), forms_(std::move(forms))
{
}

QStringList FileListMimeData::formats() const { return {uriListFormat, plainFormat, gnomeFormat}; }

QVariant FileListMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    const bool bytes = type.id() == QMetaType::QByteArray;
    if (mimeType == uriListFormat) {
        if (bytes)
            return forms_.uriList;
        // QMimeData::urls() asks for the URLs themselves.
        QVariantList list;
        list.reserve(urls_.size());
        for (const QUrl& url : urls_)
            list.append(url);
        return list;
    }
    if (mimeType == plainFormat)
        return forms_.plainIsText && !bytes ? QVariant(forms_.text) : QVariant(forms_.plain);
    if (mimeType == gnomeFormat)
        return forms_.gnome;
    return QMimeData::retrieveData(mimeType, type);
}

} // namespace dozi
