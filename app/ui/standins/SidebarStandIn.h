#pragma once

#include <QListWidget>
#include <QPointer>

namespace dozi {

class AppModel;

// The sidebar until the real one exists: the window's favourites and volumes as a plain
// list; a click opens the folder in the active pane.
class SidebarStandIn : public QListWidget {
    Q_OBJECT

public:
    explicit SidebarStandIn(AppModel* app, QWidget* parent = nullptr);

private:
    void showPlaces();

    QPointer<AppModel> app_;
};

// The compact rail until the real one exists: an empty column.
class CompactRailStandIn : public QWidget {
    Q_OBJECT

public:
    explicit CompactRailStandIn(QWidget* parent = nullptr);
};

} // namespace dozi
