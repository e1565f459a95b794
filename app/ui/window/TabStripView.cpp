#include "ui/window/TabStripView.h"

#include "ui/kit/DisplayNames.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/AppearanceFollower.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FolderReferenceArtwork.h"
#include "ui/kit/MenuShortcuts.h"
#include "ui/kit/Tint.h"
#include "ui/theme/DoziTheme.h"

#include <QHBoxLayout>

#include <algorithm>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace dozi {

TabItem::TabItem(const QUuid& id, PaneModel* pane, FolderAppearanceStore* appearances, QWidget* parent)
    : QAbstractButton(parent), id_(id)
{
    setFixedHeight(height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    artwork_ = new FolderReferenceArtwork(pane ? pane->location() : QUrl(), 22, std::nullopt, appearances, this);
    title_ = new ElidedLabel(QString(), this);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    AppearanceFollower::setIcon(close_, QStringLiteral("xmark"), 9, DoziTheme::secondaryInk());
    close_->setIconSize(QSize(9, 9));
    close_->setToolTip(QStringLiteral("Close tab"));
    close_->setAccessibleName(QStringLiteral("Close tab"));
    close_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(artwork_);
    layout->addWidget(title_, 1);
    layout->addSpacing(8);
    layout->addWidget(close_);
    setPane(pane);
}

void TabItem::setPane(PaneModel* pane)
{
    if (pane == pane_ && following_)
        return;
    QObject::disconnect(following_);
    pane_ = pane;
    if (pane)
        following_ = connect(pane, &PaneModel::locationChanged, this, &TabItem::refresh);
    refresh();
}

QString TabItem::title() const { return pane_ ? placeName(pane_->location()) : QString(); }

void TabItem::refresh()
{
    const QString text = title();
    title_->setText(text);
    setAccessibleName(QStringLiteral("Tab, ") + text);
    if (pane_)
        artwork_->setUrl(pane_->location());
}

void TabItem::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    title_->setColor(active ? DoziTheme::ink() : DoziTheme::secondaryInk());
    update();
}

void TabItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), active_ ? DoziTheme::canvas().color() : withOpacity(DoziTheme::sidebar().color(), 0.7));
}

TabStripView::TabStripView(AppModel* app, FolderAppearanceStore* appearances, QWidget* parent)
    : QWidget(parent), app_(app), appearances_(appearances)
{
    setAccessibleName(QStringLiteral("Tabs"));
    setFont(Typography::font(12));
    setFixedHeight(TabItem::height + 1);
    // Placed by hand: no layout minimum, so the strip never widens the window.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    row_ = new QWidget(scroll_);
    row_->setAutoFillBackground(false);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(1);
    scroll_->setWidget(row_);
    plus_ = new QToolButton(this);
    plus_->setAutoRaise(true);
    AppearanceFollower::setIcon(plus_, QStringLiteral("plus"), 12, DoziTheme::secondaryInk());
    plus_->setToolTip(MenuShortcuts::tooltip(QStringLiteral("New tab"), MenuShortcuts::Command::newTab));
    plus_->setAccessibleName(QStringLiteral("New tab"));
    plus_->setFixedSize(12 + 12 + 12, TabItem::height);
    plus_->setFocusPolicy(Qt::NoFocus);
    connect(plus_, &QToolButton::clicked, this, [this] {
        if (app_)
            app_->addTab(std::nullopt);
    });
}

QSize TabStripView::minimumSizeHint() const { return {0, TabItem::height + 1}; }

void TabStripView::refresh()
{
    if (!app_)
        return;
    const std::vector<FileTab>& tabs = app_->tabs();
    bool same = size_t(items_.size()) == tabs.size();
    for (size_t i = 0; same && i < tabs.size(); ++i)
        same = items_[int(i)]->id() == tabs[i].id;
    if (!same) {
        // Items of closed tabs go after this turn; the others are reused in the new order.
        QList<TabItem*> next;
        for (const FileTab& tab : tabs) {
            auto found = std::find_if(items_.begin(), items_.end(), [&tab](TabItem* item) { return item->id() == tab.id; });
            TabItem* item = found != items_.end() ? *found : nullptr;
            if (found != items_.end())
                items_.erase(found);
            if (!item) {
                item = new TabItem(tab.id, tab.pane, appearances_, row_);
                const QUuid id = tab.id;
                connect(item, &QAbstractButton::clicked, this, [this, id] {
                    if (app_)
                        app_->selectTab(id);
                });
                connect(item->closeButton(), &QToolButton::clicked, this, [this, id] {
                    if (app_)
                        app_->closeTab(id);
                });
            }
            next.append(item);
        }
        for (TabItem* gone : items_) {
            gone->hide();
            gone->deleteLater();
        }
        items_ = next;
        for (int i = 0; i < items_.size(); ++i)
            rowLayout_->insertWidget(i, items_[i]);
    }
    for (int i = 0; i < items_.size(); ++i) {
        TabItem* item = items_[i];
        item->setPane(tabs[size_t(i)].pane);
        item->setActive(item->id() == app_->activeTabID());
        item->refresh();
    }
    layoutItems();
}

void TabStripView::layoutItems()
{
    const int count = int(items_.size());
    if (count == 0) {
        scroll_->setGeometry(0, 0, 0, TabItem::height);
        plus_->move(0, 0);
        return;
    }
    const int gaps = count - 1;
    const int available = qMax(0, width() - plus_->width() - 1);
    const int width = qBound(narrowestItem, (available - gaps) / count, widestItem);
    for (TabItem* item : items_)
        item->setFixedWidth(width);
    const int content = count * width + gaps;
    row_->setFixedSize(content, TabItem::height);
    const int shown = qMin(content, available);
    scroll_->setGeometry(0, 0, shown, TabItem::height);
    plus_->move(shown + 1, 0);
    for (TabItem* item : items_)
        if (item->isActive())
            scroll_->ensureWidgetVisible(item, 0, 0);
}

void TabStripView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

void TabStripView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(DoziTheme::sidebar().color(), 0.5));
    painter.fillRect(QRect(0, height() - 1, width(), 1), DoziTheme::border().color());
}

} // namespace dozi
