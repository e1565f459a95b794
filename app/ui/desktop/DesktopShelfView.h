#pragma once

#include "desktop/ShelfPlacement.h"
#include "state/window/EntryList.h"
#include "ui/kit/CoalescedUpdate.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QPushButton;

namespace dozi {

class AppModel;
class MenuButton;
class DesktopController;
class NativeFileCollection;

// The title row's drag handle: a press starts the shelf window's own drag; it never takes
// focus. In any other window the press is ignored and not passed on.
class ShelfDragRegion : public QWidget {
    Q_OBJECT
public:
    explicit ShelfDragRegion(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// One desktop shelf's card: the header (collapse, kind emblem, title and count, menu) and,
// expanded, the Desktop's entries of one kind in an icon grid with at most one overlay and a
// footer. It keeps no state: it reads the controller, the shelves' model and its pane.
class DesktopShelfView : public QWidget {
    Q_OBJECT

public:
    static constexpr int headerHeight = 54;
    static constexpr double cornerRadius = 16;
    static constexpr double tintOpacity = 0.82;
    static constexpr double minimumIconSize = 32;
    // Left and right of the icon in a narrowed tile, so its name keeps some width.
    static constexpr double narrowTileMargin = 12;
    static inline const QString defaultStatus = QStringLiteral("Desktop · files stay in place");

    enum class Overlay { none, error, reading, empty };

    DesktopShelfView(DesktopController* controller, AppModel* app, FileKind kind, const ShelfPlacement& placement,
                     bool translucent = false, QWidget* parent = nullptr);

    // The pane's displayed entries of the shelf's kind, in the pane's order.
    EntryList entries() const;
    // "12", or "12+" while the pane lists.
    static QString countText(size_t count, bool loading);
    // First match: the pane's error, reading with nothing yet, nothing.
    static Overlay overlayFor(bool hasError, bool loading, bool empty);
    Overlay overlay() const { return overlay_; }
    // The shelf menu, built afresh from the controller's displays.
    QMenu* buildMenu(QWidget* parent);
    // "Move Shelf to Display" item text: the name verbatim, "&" doubled.
    static QString menuText(const QString& name);
    // How the grid shows `count` tiles in a collection of `size`: the placement's icon size, or
    // smaller where that leaves no room for one whole row (a short shelf on a small screen),
    // never below 32; and where the rows that fit cannot hold them all at the grid's tile width,
    // narrower tiles, as long as each still holds its icon.
    struct TileFit {
        double iconSize = 0;
        std::optional<double> tileWidth;
        bool operator==(const TileFit&) const = default;
    };
    static TileFit fittedTiles(double wanted, int count, QSizeF size);

    const ShelfPlacement& placement() const { return placement_; }
    FileKind kind() const { return kind_; }
    QToolButton* collapseButton() const { return collapse_; }
    ShelfDragRegion* dragRegion() const { return dragRegion_; }
    QLabel* statusLabel() const { return status_; }
    NativeFileCollection* collection() const { return collection_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeBody();
    QWidget* makeFooter();
    void openDesktop();
    void refresh();
    void showOverlay(Overlay overlay);
    void fitTiles();

    QPointer<DesktopController> controller_;
    QPointer<AppModel> app_;
    FileKind kind_;
    ShelfPlacement placement_;
    bool translucent_;
    QString title_;
    QToolButton* collapse_ = nullptr;
    QLabel* count_ = nullptr;
    ShelfDragRegion* dragRegion_ = nullptr;
    MenuButton* menuButton_ = nullptr;
    NativeFileCollection* collection_ = nullptr;
    QWidget* overlayHost_ = nullptr;
    QWidget* errorCard_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* reading_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* operating_ = nullptr;
    Overlay overlay_ = Overlay::none;
    CoalescedUpdate updates_{this, [this] { refresh(); }};
};

} // namespace dozi
