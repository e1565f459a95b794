#pragma once

#include "ui/kit/CoalescedUpdate.h"
#include "presentation/FolderAppearanceStore.h"
#include "search/Workspace.h"
#include "state/window/AppModel.h"
#include "state/window/SavedFileSearch.h"
#include "ui/presentation/DoziInteractiveStyle.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace dozi {

class ElidedLabel;

// A row of the sidebar: an icon, a one-line title and a flexible end, with the shared hover
// style; a location row may be highlighted.
class SidebarRow : public DoziInteractiveStyle {
    Q_OBJECT

public:
    SidebarRow(QWidget* icon, const QString& title, int height, int spacing, QWidget* parent = nullptr);
    const QString& title() const { return title_; }
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    // A favourite whose folder is not there or does not answer: drawn faint, still clickable
    // and with its menu.
    bool dimmed() const { return dimmed_; }
    void setDimmed(bool on);
    static QString dimmedDescription();
    // The folder a location row opens (empty for other rows).
    QUrl url;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool highlighted_ = false;
    bool dimmed_ = false;
};

// The window's full sidebar: header, the sections Favourites, Locations, Tags, Workspaces,
// Saved Searches (only when there are some) and Tools in a scroll area, then a bottom bar
// with the desktop shelves and settings buttons. A section is rebuilt only when its list
// changes; highlights follow the active folder and the shown workspace.
class DoziSidebar : public QWidget {
    Q_OBJECT

public:
    static inline const QString mascotName = QStringLiteral("Vave_Vadide_Zaruzoduror");

    DoziSidebar(AppModel* app, FolderAppearanceStore* appearances, const QUrl& home, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {224, 400}; }

    // Brings the sections and highlights up to date now.
    void refresh();

    // What tests and the window read.
    QStringList sectionTitles() const;
    QWidget* section(const QString& title) const;
    // The rows of a section, in order (location rows, tag rows, sidebar buttons, workspace rows).
    QList<QWidget*> rows(const QString& section) const;
    bool hasMascot() const { return mascot_ != nullptr; }
    QToolButton* desktopButton() const { return desktop_; }
    QToolButton* settingsButton() const { return settings_; }
    // The favourite's context menu, built as on a right click.
    QMenu* favouriteMenu(const QUrl& favourite);
    // A workspace row's menu, built as when it opens.
    QMenu* workspaceMenu(const QUuid& workspace);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Section {
        QWidget* box = nullptr;
        QVBoxLayout* rows = nullptr;
    };

    void scheduleRefresh();
    Section makeSection(const QString& title, int position);
    void clearRows(Section& section);
    SidebarRow* location(const QUrl& url, const QString& title, const std::optional<QString>& symbol);
    SidebarRow* sidebarButton(const QString& title, const QString& symbol, std::function<void()> action);
    QWidget* workspaceRow(const Workspace& workspace);
    void fillWorkspaceMenu(QMenu* menu, const QUuid& id);
    void buildFavourites();
    // Dims the favourites the model found unavailable (a folder not there, a drive unplugged,
    // a server gone).
    void dimFavourites();
    void buildLocations();
    void buildTags();
    void buildWorkspaces();
    void buildSavedSearches();
    void buildTools();
    void updateHighlights();
    void retint();

    QPointer<AppModel> app_;
    QPointer<FolderAppearanceStore> appearances_;
    QUrl home_;
    QUrl desktopFolder_;

    QScrollArea* scroll_;
    QVBoxLayout* content_;
    QLabel* mascot_ = nullptr;
    QLabel* title_;
    Section favourites_;
    Section locations_;
    Section tags_;
    Section workspaces_;
    Section savedSearches_;
    Section tools_;
    QToolButton* desktop_;
    QToolButton* settings_;

    CoalescedUpdate refreshes_{this, [this] { refresh(); }};
    bool built_ = false;
    std::vector<QUrl> shownFavourites_;
    std::vector<QPointer<SidebarRow>> favouriteRows_;
    std::vector<QUrl> shownCloud_;
    std::vector<QUrl> shownVolumes_;
    std::vector<Workspace> shownWorkspaces_;
    QStringList shownDamagedWorkspaces_;
    std::vector<SavedFileSearch> shownSearches_;
    QList<QPointer<SidebarRow>> locationRows_;
    QHash<QUuid, QPointer<QWidget>> workspaceRows_;
};

} // namespace dozi
