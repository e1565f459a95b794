#pragma once

#include "presentation/FolderAppearanceStore.h"
#include "state/window/AppModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;
class QToolButton;

namespace dozi {

class ElidedLabel;
class FolderReferenceArtwork;

// One tab of the strip: artwork, title, close button; the whole rectangle selects the tab.
class TabItem : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int height = 32;

    TabItem(const QUuid& id, PaneModel* pane, FolderAppearanceStore* appearances, QWidget* parent = nullptr);
    const QUuid& id() const { return id_; }
    QString title() const;
    void setActive(bool active);
    bool isActive() const { return active_; }
    // Follows the pane's folder.
    void refresh();
    // The tab's primary pane now (another after Swap Panes or a restored session).
    void setPane(PaneModel* pane);
    QToolButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUuid id_;
    QPointer<PaneModel> pane_;
    QMetaObject::Connection following_;
    bool active_ = false;
    FolderReferenceArtwork* artwork_;
    ElidedLabel* title_;
    QToolButton* close_;
};

// The row of tabs over the content column, shown with two or more tabs. Items share the
// width equally, from 240 down to 90 px; past that they scroll sideways without bars, the
// active item kept in view, and the strip never widens the window.
class TabStripView : public QWidget {
    Q_OBJECT

public:
    static constexpr int widestItem = 240;
    static constexpr int narrowestItem = 90;

    TabStripView(AppModel* app, FolderAppearanceStore* appearances, QWidget* parent = nullptr);

    void refresh();
    QList<TabItem*> items() const { return items_; }
    QToolButton* plusButton() const { return plus_; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutItems();

    QPointer<AppModel> app_;
    QPointer<FolderAppearanceStore> appearances_;
    QScrollArea* scroll_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    QToolButton* plus_;
    QList<TabItem*> items_;
};

} // namespace dozi
