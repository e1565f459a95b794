#include "ui/presentation/FolderReferenceArtwork.h"

#include "ui/presentation/FolderArtwork.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>

namespace dozi {

namespace {

class HiddenReferenceAccessible : public QAccessibleWidget {
public:
    explicit HiddenReferenceAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return QString(); }
};

QAccessibleInterface* referenceAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("dozi::FolderReferenceArtwork") && object && object->isWidgetType())
        return new HiddenReferenceAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

FolderReferenceArtwork::FolderReferenceArtwork(const QUrl& url, int size, const std::optional<QString>& defaultSymbol,
                                               FolderAppearanceStore* appearances, QWidget* parent)
    : QWidget(parent), url_(url), size_(size), defaultSymbol_(defaultSymbol), appearances_(appearances)
{
    static const bool installed = [] {
        QAccessible::installFactory(referenceAccessible);
        return true;
    }();
    (void)installed;
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    if (appearances)
        connect(appearances, &FolderAppearanceStore::changed, this, qOverload<>(&QWidget::update));
}

QSize FolderReferenceArtwork::sizeHint() const
{
    return QSize(size_, int(std::lround(size_ * FolderArtwork::heightRatio)));
}

void FolderReferenceArtwork::setUrl(const QUrl& url)
{
    if (url == url_)
        return;
    url_ = url;
    update();
}

FolderAppearance FolderReferenceArtwork::appearance() const
{
    FolderAppearance shown = appearances_ ? appearances_->appearance(url_) : FolderAppearance::standard(url_);
    if (!shown.defaultSymbol)
        shown.defaultSymbol = defaultSymbol_;
    return shown;
}

QString FolderReferenceArtwork::symbol() const
{
    return FolderArtwork::drawnSymbol(FolderArtwork::symbolName(appearance(), nullptr));
}

void FolderReferenceArtwork::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    FolderArtwork::paint(painter, QRectF(0, 0, size_, size_ * FolderArtwork::heightRatio), FileKind::folder,
                         appearance(), nullptr);
}

} // namespace dozi
