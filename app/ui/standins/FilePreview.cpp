#include "ui/standins/FilePreview.h"

#include "ui/standins/FolderReferenceArtwork.h"
#include "ui/kit/SymbolImages.h"

#include <QMimeDatabase>
#include <QPainter>

namespace dozi {

FilePreview::FilePreview(const FileEntry& entry, int size, QWidget* parent) : QWidget(parent), entry_(entry), size_(size)
{
    setFixedSize(size, size);
    if (entry.isNavigable()) {
        auto* artwork = new FolderReferenceArtwork(entry.url(), size, std::nullopt, nullptr, this);
        artwork->move(0, 0);
    }
}

void FilePreview::paintEvent(QPaintEvent*)
{
    if (entry_.isNavigable())
        return;
    static QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(entry_.name, QMimeDatabase::MatchExtension);
    const QIcon icon = SymbolImages::themeIcon(
        type.iconName(), SymbolImages::themeIcon(type.genericIconName(), SymbolImages::icon(QStringLiteral("doc"))));
    QPainter painter(this);
    icon.paint(&painter, rect());
}

} // namespace dozi
