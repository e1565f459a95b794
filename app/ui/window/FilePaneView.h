#pragma once

#include "ui/kit/CoalescedUpdate.h"
#include "model/FileEntry.h"
#include "model/FolderViewPreferences.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

namespace dozi {

class BreadcrumbBar;
class ElidedLabel;
class FitScrollArea;
class FolderReferenceArtwork;
class GitStatusBadge;
class NativeFileCollection;
class SmartDownloadsGroupBar;

// One kind present in a listing: how many entries and the bytes of the local ones.
struct KindShelf {
    FileKind kind;
    qint64 count = 0;
    qint64 localBytes = 0;
};

// What the pane's header shows, as a function of the pane's state.
struct PaneHeaderState {
    std::optional<QString> searchNote;
    bool isLoading = false;
    QString query;
    qint64 entryCount = 0;
    QUrl location;
    bool isDownloads = false; // the location is the user's Downloads folder
    BrowserViewMode view = BrowserViewMode::grid;
    FileGrouping grouping = FileGrouping::none;
    bool showsDownloadsGroups = false;
    std::optional<QString> downloadsGroupTitle;
    std::optional<FileKind> kindFilter;

    static PaneHeaderState of(const PaneModel& pane);
};

enum class GroupingStrip { none, downloadsGroups, kindShelves };
enum class PaneOverlay { none, error, loading, empty };

// A shelf of the kind strip: the kind's artwork, title and summary; a click toggles the filter.
class KindShelfButton : public QAbstractButton {
    Q_OBJECT

public:
    KindShelfButton(FileKind kind, QWidget* parent = nullptr);
    FileKind kind() const { return kind_; }
    void setSummary(const QString& summary);
    const QString& summary() const { return summary_; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    FileKind kind_;
    QString summary_;
    bool highlighted_ = false;
    bool hovered_ = false;
};

// One browser pane: the header (title, subtitle, "Organise", breadcrumb, grouping strip,
// captions, filter row) over the entries with an error, loading or empty state laid over them.
class FilePaneView : public QWidget {
    Q_OBJECT

public:
    // The height the items keep when the pane is short: the header scrolls first.
    static constexpr int minimumItemsHeight = 120;

    static inline const QString kindCaption = QStringLiteral("Viewing by kind · files stay in their original locations.");
    static inline const QString dateCaption =
        QStringLiteral("Grouped by Date Added; Modified date is used when Date Added is unavailable.");

    FilePaneView(PaneModel* pane, AppModel* app, bool active, QWidget* parent = nullptr);

    PaneModel* pane() const { return pane_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    // Whether the active tab is split (the active strip shows only then).
    void setSplit(bool split);
    void setReduceMotion(bool on) { reduceMotion_ = on; }

    // Widget-free rules.
    static QString subtitle(const PaneHeaderState& state);
    static QString filterTitle(const PaneHeaderState& state);
    static GroupingStrip groupingStrip(const PaneHeaderState& state);
    static bool showsDateCaption(const PaneHeaderState& state);
    static QString sortLabel(FileSort sort);
    static PaneOverlay overlay(const PaneModel& pane);
    static std::vector<KindShelf> kindShelves(const FolderEntries& entries);
    static QString kindSummary(const KindShelf& shelf);
    // The summary of one kind of this pane's listing.
    QString kindSummary(FileKind kind) const;

    // Parts the tests and the window look at.
    ElidedLabel* titleLabel() const { return title_; }
    ElidedLabel* subtitleLabel() const { return subtitle_; }
    BreadcrumbBar* breadcrumb() const { return breadcrumb_; }
    QToolButton* organiseButton() const { return organise_; }
    QToolButton* sortButton() const { return sort_; }
    QMenu* organiseMenu() const { return organiseMenu_; }
    QMenu* sortMenu() const { return sortMenu_; }
    QWidget* header() const { return header_; }
    // The header's scroll area: the header whole while the pane has room, else scrolled.
    FitScrollArea* headerArea() const { return headerArea_; }
    QList<KindShelfButton*> shelves() const { return shelfButtons_; }
    QScrollArea* kindStrip() const { return kindStrip_; }
    QLabel* kindCaptionLabel() const { return kindCaption_; }
    QLabel* dateCaptionLabel() const { return dateCaption_; }
    QLabel* filterTitleLabel() const { return filterTitle_; }
    QPushButton* clearKindButton() const { return clearKind_; }
    QPushButton* clearTagButton() const { return clearTag_; }
    NativeFileCollection* collection() const { return collection_; }
    // The column or gallery view shown in place of the collection for those modes, else none.
    QWidget* modeView() const { return modeView_; }
    QStackedWidget* overlayWidget() const { return overlay_; }
    PaneOverlay shownOverlay() const { return shownOverlay_; }
    QWidget* activeStrip() const { return activeStrip_; }
    // Runs a pending update now.
    void flush();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildContent();
    void buildOrganiseMenu();
    void buildSortMenu();
    void scheduleUpdate();
    void update();
    void updateShelves();
    void updateOverlay();
    void preferencesChanged();
    // After a navigation of the active pane its files take the keys.
    void navigated();
    void placeActiveStrip();
    // Gives the header its whole height, or what leaves the items their least.
    void fitHeader();
    // Shows the collection, or the column or gallery view, for the view mode.
    void showModeView(BrowserViewMode view);

    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
    bool active_ = false;
    bool split_ = false;
    bool reduceMotion_ = false;
    FolderViewPreferences previous_;

    QWidget* header_ = nullptr;
    FitScrollArea* headerArea_ = nullptr;
    ElidedLabel* title_ = nullptr;
    GitStatusBadge* badge_ = nullptr;
    ElidedLabel* subtitle_ = nullptr;
    QToolButton* organise_ = nullptr;
    QMenu* organiseMenu_ = nullptr;
    BreadcrumbBar* breadcrumb_ = nullptr;
    SmartDownloadsGroupBar* groupBar_ = nullptr;
    QScrollArea* kindStrip_ = nullptr;
    QHBoxLayout* shelfLayout_ = nullptr;
    QList<KindShelfButton*> shelfButtons_;
    QLabel* kindCaption_ = nullptr;
    QLabel* dateCaption_ = nullptr;
    QLabel* filterTitle_ = nullptr;
    QPushButton* clearKind_ = nullptr;
    QLabel* tagged_ = nullptr;
    QPushButton* clearTag_ = nullptr;
    QToolButton* sort_ = nullptr;
    QMenu* sortMenu_ = nullptr;

    QWidget* content_ = nullptr;
    QStackedLayout* contentLayout_ = nullptr;
    NativeFileCollection* collection_ = nullptr;
    QWidget* modeView_ = nullptr;
    BrowserViewMode modeViewKind_ = BrowserViewMode::grid;
    QStackedWidget* overlay_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QLabel* loadingText_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    FolderReferenceArtwork* emptyArtwork_ = nullptr;
    QLabel* emptyHeading_ = nullptr;
    QLabel* emptyLine_ = nullptr;
    QWidget* activeStrip_ = nullptr;
    PaneOverlay shownOverlay_ = PaneOverlay::none;

    CoalescedUpdate updates_{this, [this] { update(); }};
    bool entriesDirty_ = true;
    std::vector<KindShelf> shelfData_;
    std::optional<FileKind> shownFilter_;
    BrowserViewMode shownView_ = BrowserViewMode::grid;
    std::optional<std::pair<quint64, QString>> shownOverride_;
};

} // namespace dozi
