#pragma once

#include "ui/kit/CoalescedUpdate.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/window/AppModel.h"
#include "ui/presentation/DoziInteractiveStyle.h"

#include <QPointer>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QMenu;
class QVBoxLayout;

namespace dozi {

// One icon of the rail: the symbol at 17 px in 44 × 38, the selection fill behind it when
// selected, the whole rectangle clickable. Reports "Selected" as its accessible value.
class RailIconButton : public DoziInteractiveStyle {
    Q_OBJECT

public:
    RailIconButton(const QString& symbol, bool selected, QWidget* parent = nullptr);
    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {44, 38}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool selected_;
};

// A rail menu: the rail icon as the click target of an instant pop-up, no indicator.
class RailMenuButton : public QToolButton {
    Q_OBJECT

public:
    RailMenuButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    bool selected() const { return selected_; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString symbol_;
    bool selected_ = false;
};

// The narrow icon rail shown in place of the sidebar: favourites, the Locations, Tags,
// Workspaces and Saved Searches menus, the four tools, the desktop shelves and settings.
// Menus are filled when they open; the favourite icons are rebuilt only when the list changes.
class CompactSidebarView : public QWidget {
    Q_OBJECT

public:
    static constexpr int railWidth = 60;

    CompactSidebarView(AppModel* app, FolderAppearanceStore* appearances, const QUrl& home, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {railWidth, 400}; }

    // Brings the icons and selected states up to date now.
    void refresh();

    // What tests read.
    QList<RailIconButton*> favouriteIcons() const { return favouriteIcons_; }
    RailMenuButton* locationsMenu() const { return locations_; }
    RailMenuButton* tagsMenu() const { return tags_; }
    RailMenuButton* workspacesMenu() const { return workspaces_; }
    RailMenuButton* savedSearchesMenu() const { return searches_; }
    RailIconButton* desktopButton() const { return desktop_; }
    RailIconButton* settingsButton() const { return settings_; }
    QList<RailIconButton*> toolButtons() const { return tools_; }
    // The favourite's context menu as a right click builds it.
    QMenu* favouriteMenu(const QUrl& favourite);
    // The symbol a favourite is drawn with.
    QString favouriteSymbol(const QUrl& favourite) const;

    // Installs the accessibility interface that gives rail icons their "Selected" value.
    static void installAccessibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void buildFavourites();
    void updateStates();
    RailIconButton* railButton(const QString& title, const QString& symbol, std::function<void()> action);
    void fillLocations(QMenu* menu);
    void fillTags(QMenu* menu);
    void fillWorkspaces(QMenu* menu);
    void fillSearches(QMenu* menu);

    QPointer<AppModel> app_;
    QPointer<FolderAppearanceStore> appearances_;
    QUrl home_;

    QVBoxLayout* favourites_;
    RailMenuButton* locations_;
    RailMenuButton* tags_;
    RailMenuButton* workspaces_;
    RailMenuButton* searches_;
    QList<RailIconButton*> tools_;
    RailIconButton* desktop_;
    RailIconButton* settings_;
    QList<RailIconButton*> favouriteIcons_;
    std::vector<QUrl> shownFavourites_;
    bool built_ = false;
    CoalescedUpdate refreshes_{this, [this] { refresh(); }};
};

} // namespace dozi
