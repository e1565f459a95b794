#pragma once

#include "state/AppModel.h"
#include "state/PaneModel.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSplitter;
class QLineEdit;
class QTabBar;

namespace dozi {

class AppModel;
class PaneModel;

// The file window's content until the full main window exists: tabs, one or two pane lists,
// a search field, a status bar and the window model's alert, sheet and review.
class ScaffoldWindowView : public QWidget {
    Q_OBJECT

public:
    explicit ScaffoldWindowView(AppModel* app, QWidget* parent = nullptr);

private:
    void showTabs();
    void showPanes();
    void showStatus();
    void followActivePane();
    void showErrorMessage();
    void registerPanes();

    QPointer<AppModel> app_;
    QPointer<PaneModel> observed_;
    QTabBar* tabBar_;
    QWidget* panesHost_;
    QHBoxLayout* panesLayout_;
    QPointer<QSplitter> panes_;
    QLineEdit* search_;
    QLabel* status_;
    QLabel* paneError_;
    QLabel* searchNote_;
    QPushButton* sidebarButton_;
    bool alertShown_ = false;
};

} // namespace dozi
