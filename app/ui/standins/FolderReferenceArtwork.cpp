#include "ui/standins/FolderReferenceArtwork.h"

#include "presentation/FolderAppearanceStore.h"
#include "ui/kit/SymbolImages.h"

#include <QHash>
#include <QPainter>

namespace dozi {

FolderReferenceArtwork::FolderReferenceArtwork(const QUrl& url, int size, const std::optional<QString>& defaultSymbol,
                                               FolderAppearanceStore* appearances, QWidget* parent)
    : QWidget(parent), url_(url), size_(size), defaultSymbol_(defaultSymbol), appearances_(appearances)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (appearances)
        connect(appearances, &FolderAppearanceStore::changed, this, qOverload<>(&QWidget::update));
}

void FolderReferenceArtwork::setUrl(const QUrl& url)
{
    if (url == url_)
        return;
    url_ = url;
    update();
}

QColor FolderReferenceArtwork::color(const QString& name)
{
    static const QHash<QString, QColor> colors{
        {QStringLiteral("teal"), QColor(0x2F, 0x9C, 0x95)},   {QStringLiteral("blue"), QColor(0x3B, 0x7D, 0xD8)},
        {QStringLiteral("indigo"), QColor(0x5B, 0x5F, 0xC7)}, {QStringLiteral("purple"), QColor(0x8E, 0x5C, 0xC4)},
        {QStringLiteral("pink"), QColor(0xD9, 0x5B, 0x8C)},   {QStringLiteral("red"), QColor(0xD9, 0x4B, 0x4B)},
        {QStringLiteral("orange"), QColor(0xE0, 0x85, 0x3A)}, {QStringLiteral("yellow"), QColor(0xD6, 0xB0, 0x2E)},
        {QStringLiteral("green"), QColor(0x4A, 0xA5, 0x5A)},  {QStringLiteral("graphite"), QColor(0x7A, 0x7A, 0x76)},
    };
    return colors.value(name.toLower(), colors.value(QStringLiteral("teal")));
}

QString FolderReferenceArtwork::symbol() const
{
    if (!appearances_)
        return defaultSymbol_.value_or(QString());
    const FolderAppearance appearance = appearances_->appearance(url_);
    if (appearance.symbol)
        return *appearance.symbol;
    if (defaultSymbol_)
        return *defaultSymbol_;
    return appearance.defaultSymbol.value_or(QString());
}

void FolderReferenceArtwork::paintFolder(QPainter& painter, const QRect& rect, const QColor& tint,
                                         const QString& symbol, qreal devicePixelRatio)
{
    const int size = qMin(rect.width(), rect.height());
    painter.drawPixmap(rect.topLeft(), SymbolImages::pixmap(QStringLiteral("folder"), size, tint, devicePixelRatio));
    if (symbol.isEmpty() || size < 18)
        return;
    const int side = size * 2 / 5;
    painter.drawPixmap(rect.left() + (size - side) / 2, rect.top() + (size - side) / 2 + size / 12,
                       SymbolImages::pixmap(symbol, side, QColor(255, 255, 255, 230), devicePixelRatio));
}

void FolderReferenceArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor tint = color(appearances_ ? appearances_->appearance(url_).color : QStringLiteral("teal"));
    paintFolder(painter, rect(), tint, symbol(), devicePixelRatioF());
}

} // namespace dozi
