#include "ui/window/BreadcrumbBar.h"

#include "common/FileUrl.h"
#include "presentation/FolderAppearanceStore.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Tint.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FolderReferenceArtwork.h"
#include "ui/theme/DoziTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace dozi {

CrumbButton::CrumbButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize CrumbButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 6, fontMetrics().height() + 4};
}

QSize CrumbButton::minimumSizeHint() const { return {12, fontMetrics().height() + 4}; }

void CrumbButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isDown() || underMouse())
        painter.setPen(DoziTheme::ink().color());
    else
        painter.setPen(DoziTheme::secondaryInk().color());
    const QRect area = rect().adjusted(2, 0, -2, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

std::vector<QUrl> BreadcrumbBar::components(const QUrl& location)
{
    std::vector<QUrl> list{location};
    QUrl current = location;
    while (current.path() != QStringLiteral("/") && !current.path().isEmpty()) {
        if (list.size() > 3)
            break;
        current = parentUrl(current);
        list.insert(list.begin(), current);
    }
    return list;
}

BreadcrumbBar::BreadcrumbBar(PaneModel* pane, QWidget* parent)
    : QWidget(parent), pane_(pane), layout_(new QHBoxLayout(this))
{
    setAccessibleName(QStringLiteral("Path"));
    setFont(Typography::font(11));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(5);
    artwork_ = new FolderReferenceArtwork(pane->location(), 20, std::nullopt, &FolderAppearanceStore::shared(), this);
    layout_->addWidget(artwork_);
    layout_->addStretch(1);
    refresh();
}

void BreadcrumbBar::refresh()
{
    if (!pane_)
        return;
    std::vector<QUrl> wanted = components(pane_->location());
    if (wanted == shown_)
        return;
    shown_ = std::move(wanted);
    artwork_->setUrl(pane_->location());
    for (QWidget* old : chevrons_)
        old->deleteLater();
    for (CrumbButton* old : crumbs_)
        old->deleteLater();
    chevrons_.clear();
    crumbs_.clear();
    int at = 1;
    const QColor dim = withOpacity(DoziTheme::secondaryInk().color(), 0.6);
    for (size_t i = 0; i < shown_.size(); ++i) {
        const QUrl url = shown_[i];
        if (i > 0) {
            auto* chevron = new QLabel(this);
            chevron->setPixmap(SymbolImages::pixmap(QStringLiteral("chevron.right"), 8, dim, devicePixelRatioF()));
            chevron->setAccessibleName(QStringLiteral("›"));
            layout_->insertWidget(at++, chevron);
            chevrons_.append(chevron);
        }
        auto* crumb = new CrumbButton(this);
        crumb->setText(folderDisplayName(url));
        crumb->setToolTip(plainToolTip(urlPath(url)));
        crumb->setAccessibleName(crumb->text());
        connect(crumb, &QAbstractButton::clicked, this, [this, url] {
            if (pane_)
                pane_->navigate(url, true);
        });
        layout_->insertWidget(at++, crumb);
        crumbs_.append(crumb);
    }
}

} // namespace dozi
