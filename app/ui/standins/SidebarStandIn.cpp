/*
 * Lists the favourites followed by the mounted volumes, and rebuilds the whole list when either
 * changes. Each row carries its URL as item data, and opening reads it from there, so the label is
 * for display only. Clicks are re-emitted as activations, which gives mouse and keyboard one path
 * to the model.
 */
#include "ui/standins/SidebarStandIn.h"

#include "common/FileUrl.h"
#include "state/AppModel.h"

namespace dozi {

SidebarStandIn::SidebarStandIn(AppModel* app, QWidget* parent) : QListWidget(parent), app_(app)
{
    setAccessibleName(QStringLiteral("Sidebar"));
    setFrameShape(QFrame::NoFrame);
    // The theme's sidebar colour (the palette's alternate base).
    viewport()->setBackgroundRole(QPalette::AlternateBase);
    connect(app, &AppModel::favouritesChanged, this, &SidebarStandIn::showPlaces);
    connect(app, &AppModel::mountedVolumesChanged, this, &SidebarStandIn::showPlaces);
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QUrl url = item->data(Qt::UserRole).toUrl();
        if (app_ && url.isValid())
            app_->open(url);
    });
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Q_EMIT itemActivated(item); });
    showPlaces();
}

void SidebarStandIn::showPlaces()
{
    clear();
    auto add = [this](const QUrl& url) {
        const QString name = urlName(url);
        // A URL with no name of its own is labelled with its path. Passing the list as parent
        // appends the item and hands over its ownership.
        auto* item = new QListWidgetItem(name.isEmpty() ? urlPath(url) : name, this);
        item->setData(Qt::UserRole, url);
    };
    for (const QUrl& url : app_->favourites())
        add(url);
    for (const QUrl& url : app_->mountedVolumes())
        add(url);
}

CompactRailStandIn::CompactRailStandIn(QWidget* parent) : QWidget(parent) {}

} // namespace dozi
