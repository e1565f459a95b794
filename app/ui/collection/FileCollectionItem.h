#pragma once

#include "model/FileEntry.h"
#include "presentation/FolderInsight.h"
#include "ui/collection/FileCellView.h"
#include "ui/collection/FilePreviewSurface.h"

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStaticText>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace dozi {

// One painted text of an item: what it shows, where, and the lines laid out for it.
struct CellLabel {
    QString text;
    QRectF frame;
    bool hidden = false;
    QString toolTip;
    QStringList lines;
    // The lines shaped once for drawing, with the font they were shaped in: shaping text
    // anew costs more than drawing it, and a fade repaints every tile on every frame.
    mutable QList<QStaticText> shaped;
    mutable QFont shapedFont;
};

// One visible item of the collection: what it shows of one entry, laid out as a tile or a
// row and painted by the view. Items are reused as the view scrolls: every configure
// replaces what the item shows and issues a new token, so late thumbnails and insights for
// an earlier entry are dropped.
class FileCollectionItem : public std::enable_shared_from_this<FileCollectionItem> {
public:
    struct Icon {
        QImage image;
        QRectF frame;
        bool hidden = false;
        QImage fadingOut;
        double fadeStart = 0;
    };
    struct Symbol {
        QString name;
        QRectF frame;
        bool hidden = false;
    };

    static constexpr double fadeDuration = 0.12;

    FilePreviewSurface previewSurface;
    Icon icon;
    CellLabel name;
    CellLabel detail;
    CellLabel modified;
    Symbol symbol;
    CellLabel folderCount;
    CellLabel folderSize;
    std::optional<QString> token;
    bool listMode = false;
    // A grid tile of the icon and the name, without the size and date lines.
    bool nameOnlyTile = false;
    double currentIconSize = 120;
    std::optional<FileEntry> currentEntry;
    std::function<void(const QString&)> renameCommit;
    std::function<void()> onPress;
    FileCellView cell;

    // The item's bounds, set by the view before configure.
    QSizeF size{178, 212};
    // The appearance the highlight resolves its colours for, set by the view.
    bool darkAppearance = false;
    QString accessibleLabel;
    QString accessibleHelp;
    bool isSelected() const { return selected_; }
    // Stores the state and fades the highlight (0.08 s).
    void setSelected(bool selected, double now);

    // Told when something the item shows changed outside configure (artwork, insight).
    std::function<void()> onChanged;
    // Seconds on a monotonic clock, for fades.
    std::function<double()> clock;

    void configure(const FileEntry& entry, bool list, double iconSize);
    void layoutContents();
    void applyInsight(const FolderInsight& insight);
    void applyImage(const QImage& image);

    // Painting at `origin` (the item's top-left corner in the painter's coordinates).
    void paint(QPainter& painter, QPointF origin, bool dark, double now) const;
    bool animating(double now) const;
    // The tooltip of the hit area under a point in item coordinates (empty elsewhere).
    QString toolTipAt(QPointF point) const;

    // Renaming in place. The editor is a line edit the view places over `name`.
    bool isRenaming() const { return !editor_.isNull(); }
    QLineEdit* editor() const { return editor_; }
    void beginRename(std::function<void(const QString&)> commit, QLineEdit* editor);
    void finishRename(bool commit);
    // What the editor's end of editing or a key asks; answers whether the key was handled.
    bool editorKey(int key);
    std::function<void()> onRenameEnded;

    // The label an item of the entry reads before any insight arrived.
    static QString accessibleLabelFor(const FileEntry& entry);
    // The part of the name preselected in the editor, in UTF-16 units.
    static int baseNameLength(const FileEntry& entry);

private:
    void layoutTile();
    void layoutRow();
    void layoutText(CellLabel& label, const class QFont& font, int maxLines, bool middle);
    void requestArtwork();
    double now() const;

    bool selected_ = false;
    QPointer<QLineEdit> editor_;
};

} // namespace dozi
