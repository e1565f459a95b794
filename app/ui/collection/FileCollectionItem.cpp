/*
 * Holds what one item of the collection shows, and lays it out, paints it and runs its rename.
 * configure fills in provisional texts and a picture, computes the layout and then asks the caches
 * for a thumbnail or a folder's insight. The answers arrive in applyImage and applyInsight, which
 * replace the provisional content and call onChanged; the token makes an item that has since taken
 * another entry ignore them. paint draws the frames and lines the layout left behind, so a change
 * of text, size or mode needs layoutContents first.
 */
#include "ui/collection/FileCollectionItem.h"

#include "presentation/FolderAppearanceStore.h"
#include "presentation/FolderInsightCache.h"
#include "presentation/ThumbnailCache.h"
#include "ui/collection/CollectionAppearance.h"
#include "ui/collection/CollectionPainting.h"
#include "ui/presentation/FolderArt.h"
#include "common/FileUrl.h"
#include "common/ShownName.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace dozi {

namespace {

constexpr double highlightDuration = 0.08;

// Frames are worked out with y counted up from the item's bottom edge, while Qt counts down from
// the top. In an item 160 high, a box 14 high at y 6 gets its top at 160 - 6 - 14 = 140.
QRectF flipped(double x, double y, double width, double height, double h)
{
    return QRectF(x, h - y - height, width, height);
}

// A name that is not valid UTF-8 is shown, heard and described as such, never as a name holding "%XX".
QString shownEntryName(const FileEntry& entry)
{
    // Names without a percent sign skip the detour through the URL. An ordinary name such as "50%
    // off" takes it as well.
    return entry.name.contains(QLatin1Char('%')) ? shownName(entry.url()) : entry.name;
}

// The name as the rename field shows it.
QString editedName(const FileEntry& entry)
{
    return entry.name.contains(QLatin1Char('%')) ? editableName(urlNameBytes(entry.url())) : entry.name;
}

QString kindWord(const FileEntry& entry)
{
    return entry.isNavigable() ? QStringLiteral("folder") : entry.kind.title();
}

} // namespace

double FileCollectionItem::now() const
{
    if (clock)
        return clock();
    // One timer for all items, started by the first call, so their times can be compared. Fades
    // begun with this time are checked against the `at` given to paint and animating, which must
    // therefore follow the same clock.
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.nsecsElapsed() / 1e9;
}

void FileCollectionItem::setSelected(bool selected, double at)
{
    selected_ = selected;
    // The flag has to be set before updateHighlight, which derives the target from it.
    cell.selected = selected;
    cell.updateHighlight(highlightDuration, darkAppearance, at);
}

void FileCollectionItem::configure(const FileEntry& entry, bool list, double iconSize)
{
    // The token names the entry, its modification time and the icon size, so a change to any of
    // them makes earlier requests stale. 17 significant digits keep two different doubles apart; a
    // missing date counts as 0. The list mode is not part of it, which is why the check below
    // compares that separately.
    const QString wanted = entry.id() + QLatin1Char('|')
        + QString::number(entry.modifiedAt ? entry.modifiedAt->unixSeconds() : 0.0, 'g', 17) + QLatin1Char('|')
        + QString::number(iconSize, 'g', 17);
    // The same unchanged file laid out again (the folder was re-read) keeps the thumbnail it shows
    // until its artwork answers, instead of falling back to the generic icon for a moment. A
    // folder's picture is drawn at once from its appearance, which may just have changed.
    const bool sameArtwork =
        !entry.isNavigable() && token && *token == wanted && listMode == list && !icon.image.isNull();
    // These assignments overwrite what the comparison above reads, so they have to follow it.
    listMode = list;
    currentIconSize = iconSize;
    currentEntry = entry;
    token = wanted;

    const bool folder = entry.isNavigable();
    name.text = withVisibleControls(shownEntryName(entry));
    name.toolTip = shownPath(entry.url());
    folderCount.text.clear();
    folderSize.text.clear();
    detail.toolTip.clear();
    // The item may now stand for another file, so an open rename is dropped without committing:
    // the typed text was meant for the earlier entry.
    if (editor_)
        finishRename(false);
    // For a folder this is a placeholder until applyInsight puts the item count here.
    if (folder)
        detail.text = QStringLiteral("Calculating contents…");
    else if (entry.availability == FileAvailability::notDownloaded)
        detail.text = QStringLiteral("Not downloaded");
    else
        detail.text = entry.formattedSize();
    modified.text = entry.modifiedAt ? CollectionAppearance::abbreviatedDate(*entry.modifiedAt) : QString();

    cell.isFolder = folder;
    // A duration of 0 switches at once; a reused item would otherwise fade in from the highlight
    // of the entry it showed before.
    cell.updateHighlight(0, darkAppearance, now());
    if (!sameArtwork) {
        // Asked for at twice the shown size, rounded up: 72 for a list row, 201 for an icon size
        // of 100.5. Clearing fadingOut also ends a cross-fade left from the previous entry.
        icon.image = FolderArt::image(entry, int(std::ceil((list ? 36 : iconSize) * 2)));
        icon.fadingOut = QImage();
    }
    symbol.name.clear();
    if (folder) {
        const FolderAppearance appearance = FolderAppearanceStore::shared().appearance(entry.url());
        // The appearance's own symbol comes first, then its default, then a general one.
        // applyInsight may later replace either of the last two.
        symbol.name = appearance.symbol.value_or(appearance.defaultSymbol.value_or(QStringLiteral("doc.on.doc")));
    }
    layoutContents();
    accessibleLabel = accessibleLabelFor(entry);
    accessibleHelp = shownPath(entry.url());
    // Has to come last: an answer that is already cached may arrive during this call, and the
    // placeholder texts set above would then overwrite it.
    requestArtwork();
}

QString FileCollectionItem::accessibleLabelFor(const FileEntry& entry)
{
    QString detail;
    if (entry.isNavigable())
        detail = QStringLiteral("Calculating contents…");
    else if (entry.availability == FileAvailability::notDownloaded)
        detail = QStringLiteral("Not downloaded");
    else
        detail = entry.formattedSize();
    return shownEntryName(entry) + QStringLiteral(", ") + kindWord(entry) + QStringLiteral(", ") + detail;
}

void FileCollectionItem::requestArtwork()
{
    const FileEntry& entry = *currentEntry;
    // The item must be owned by a shared_ptr; otherwise this pointer is empty and every answer is
    // discarded. A weak one is used so that a pending request does not keep a discarded item
    // alive.
    std::weak_ptr<FileCollectionItem> weak = weak_from_this();
    const QString carried = *token;
    // Still this item's request: the item lives and shows the same entry.
    const auto wanted = [weak, carried] {
        // Returning the locked pointer, not just a yes or no, keeps the item alive while the
        // answer is applied.
        const auto item = weak.lock();
        return item && item->token == carried ? item : nullptr;
    };
    if (!entry.isNavigable()) {
        ThumbnailCache::shared().image(
            entry, listMode ? 48 : currentIconSize,
            [wanted](const QImage& image) {
                if (const auto item = wanted())
                    item->applyImage(image);
            },
            [wanted] { return wanted() != nullptr; });
        return;
    }
    FolderInsightCache::shared().request(
        entry,
        [wanted](const FolderInsight& insight) {
            if (const auto item = wanted())
                item->applyInsight(insight);
        },
        [wanted] { return wanted() != nullptr; });
}

void FileCollectionItem::applyImage(const QImage& image)
{
    // The kind icon shown while a thumbnail is made is often the final image too: nothing
    // changes on screen then, so nothing fades and nothing is repainted.
    if (!icon.image.isNull() && icon.fadingOut.isNull() && image.cacheKey() == icon.image.cacheKey())
        return;
    // The old picture stays as the lower layer of the cross-fade that paint draws from fadeStart
    // on. With no old picture, or with reduced motion, the new one appears at once.
    if (!CollectionAppearance::reduceMotion() && !icon.image.isNull()) {
        icon.fadingOut = icon.image;
        icon.fadeStart = now();
    } else {
        icon.fadingOut = QImage();
    }
    icon.image = image;
    if (onChanged)
        onChanged();
}

void FileCollectionItem::applyInsight(const FolderInsight& insight)
{
    // Lists the texts an insight can change. Another one set below must be added here, or a change
    // to it alone would go without layout and repaint.
    const auto shown = [this] {
        return QStringList{detail.text, modified.text, folderCount.text, folderSize.text, detail.toolTip, symbol.name,
                           accessibleLabel};
    };
    const QStringList before = shown();
    // A folder reuses the two file lines: the count stands where a file shows its size, and the
    // size where a file shows its date.
    detail.text = insight.countLabel();
    modified.text = insight.sizeLabel();
    // After an error the badges are emptied, while the two lines above still take the insight's
    // labels.
    folderCount.text = insight.error ? QString() : insight.countLabel();
    folderSize.text = insight.error ? QString() : insight.sizeLabel();
    detail.toolTip = insight.coverage() + QStringLiteral(" Hidden files excluded.");
    if (currentEntry) {
        const FolderAppearance appearance = FolderAppearanceStore::shared().appearance(currentEntry->url());
        // A symbol set in the appearance outranks the dominant kind. When there is no dominant
        // kind, the symbol already shown stays.
        if (!appearance.symbol) {
            if (const auto kind = insight.dominantKind())
                symbol.name = kind->symbol();
        }
        accessibleLabel = shownEntryName(*currentEntry) + QStringLiteral(", folder, ") + insight.countLabel()
            + QStringLiteral(", ") + insight.sizeLabel();
    }
    if (shown() == before)
        return; // an answer that changes nothing on screen costs no repaint
    // The new texts have other widths, so their lines must be broken and shortened again before
    // onChanged leads to a repaint.
    layoutContents();
    if (onChanged)
        onChanged();
}

void FileCollectionItem::layoutContents()
{
    if (listMode)
        layoutRow();
    else
        layoutTile();
}

void FileCollectionItem::layoutTile()
{
    const double w = size.width();
    const double h = size.height();
    const double s = currentIconSize;
    const bool hasEntry = currentEntry.has_value();
    const bool folder = hasEntry && currentEntry->isNavigable();
    const bool large = s >= 112;

    // Measured up from the tile's bottom: the name, and the size and date lines below it
    // unless the tile shows the name only.
    const double nameBottom = nameOnlyTile ? 6 : 42;
    // With all lines shown the name starts at 42 and the icon at 84 above the bottom; a name-only
    // tile has them at 6 and 48.
    const double iconBottom = nameBottom + 42;
    previewSurface.hidden = folder;
    previewSurface.frame = flipped(12, iconBottom - 4, w - 24, std::max(h - iconBottom - 8, 40.0), h);
    // A folder's picture follows the icon size, while a file's preview takes the height left in
    // the tile. The lower limits keep a very short tile from giving a negative height.
    const double iconHeight = folder ? 0.94 * s : std::max(h - iconBottom - 14, 36.0);
    icon.hidden = false;
    icon.frame = flipped((w - s) / 2, iconBottom, s, iconHeight, h);
    const double d = std::max(0.2 * s, 14.0);
    const double iconMiddle = iconBottom + iconHeight / 2;
    symbol.hidden = false;
    // The symbol's centre sits 0.16 of the icon size below the picture's middle. At size 100 the
    // folder is 94 high, so the centre lies 47 - 16 = 31 above its lower edge.
    symbol.frame = flipped((w - d) / 2, iconMiddle - 0.16 * s - d / 2, d, d, h);
    // From an icon size of 112 a folder carries its count and size as badges on the picture, and
    // the two lines under the name are hidden so nothing appears twice.
    const bool badges = folder && large;
    folderCount.hidden = !badges;
    folderSize.hidden = !badges;
    const double iconLeft = (w - s) / 2;
    folderCount.frame = flipped(iconLeft + 0.09 * s, iconBottom + iconHeight - 0.43 * s - 15, 0.8 * s, 18, h);
    folderSize.frame = flipped(iconLeft + 0.09 * s, iconBottom + 0.08 * s, 0.7 * s, 15, h);
    name.hidden = false;
    name.frame = flipped(8, nameBottom, w - 16, 34, h);
    detail.hidden = badges || nameOnlyTile;
    detail.frame = flipped(8, 23, w - 16, 16, h);
    modified.hidden = badges || nameOnlyTile;
    modified.frame = flipped(8, 6, w - 16, 14, h);

    // Runs after the frames and hidden flags are set, since layoutText reads both.
    layoutText(name, CollectionPainting::nameFont(), 2, true);
    layoutText(detail, CollectionPainting::smallFont(), 1, false);
    layoutText(modified, CollectionPainting::smallFont(), 1, false);
    // paint computes the badge fonts with the same formulas; they must change together, or the
    // shortened lines no longer fit. At size 112 the count would be 8.4 and is raised to 9; at 200
    // it is 15.
    layoutText(folderCount, CollectionPainting::badgeFont(std::max(0.075 * s, 9.0), QFont::DemiBold), 1, false);
    layoutText(folderSize, CollectionPainting::badgeFont(std::max(0.055 * s, 8.0), QFont::Medium), 1, false);
}

void FileCollectionItem::layoutRow()
{
    const double w = size.width();
    const double h = size.height();
    // Above 420 the row has three columns. At width 500 the name runs from 54 to 270, the detail
    // from 294 to 386 and the date from 390 to 494. A narrower row gives the name the room up to
    // 18 short of the right edge.
    const bool wide = w > 420;
    previewSurface.hidden = true;
    folderCount.hidden = true;
    folderSize.hidden = true;
    icon.hidden = false;
    icon.frame = flipped(6, 5, 36, h - 10, h);
    symbol.hidden = false;
    symbol.frame = flipped(18, 13, 11, 10, h);
    name.hidden = false;
    name.frame = flipped(54, (h - 19) / 2, wide ? std::max(w - 284, 80.0) : std::max(w - 72, 80.0), 19, h);
    detail.hidden = !wide;
    detail.frame = flipped(w - 206, (h - 18) / 2, 92, 18, h);
    modified.hidden = !wide;
    modified.frame = flipped(w - 110, (h - 18) / 2, 104, 18, h);
    layoutText(name, CollectionPainting::nameFont(), 1, true);
    layoutText(detail, CollectionPainting::smallFont(), 1, false);
    layoutText(modified, CollectionPainting::smallFont(), 1, false);
}

void FileCollectionItem::layoutText(CellLabel& label, const QFont& font, int maxLines, bool middle)
{
    // Cleared first, so a hidden or empty label ends up without lines and nothing stale is left to
    // paint.
    label.lines.clear();
    if (label.hidden || label.text.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    const double width = std::max(label.frame.width(), 1.0);
    if (maxLines == 1 || metrics.horizontalAdvance(label.text) <= width) {
        label.lines << metrics.elidedText(label.text, middle ? Qt::ElideMiddle : Qt::ElideRight, width);
        return;
    }
    // Two lines: wrap; when that takes more, shorten the middle until it fits.
    QString text = label.text;
    // Wrapping wastes room at line ends, so a text no wider than two lines can still need three.
    // Each failed attempt takes two average characters off the budget: with a width of 100 and an
    // average of 7, the second try allows 186 and the eighth 102.
    double budget = 2 * width;
    for (int attempt = 0; attempt < 8; ++attempt) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Trimming drops the space at the break, which would push a centred line off the
            // middle.
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (lines.size() <= maxLines) {
            label.lines = lines;
            return;
        }
        budget -= metrics.averageCharWidth() * 2;
        // Shortens the original text each time, not the previous result, so the name never
        // collects a second ellipsis.
        text = metrics.elidedText(label.text, Qt::ElideMiddle, budget);
    }
    // Eight attempts bound the work; a name that still does not fit falls back to one shortened
    // line.
    label.lines << metrics.elidedText(label.text, Qt::ElideMiddle, width);
}

bool FileCollectionItem::animating(double at) const
{
    // The fade test has to match the one in paint: ending earlier here could stop the repaints
    // with the old picture still showing through.
    return cell.animating(at) || (!icon.fadingOut.isNull() && at < icon.fadeStart + fadeDuration);
}

void FileCollectionItem::paint(QPainter& painter, QPointF origin, bool dark, double at) const
{
    const QRectF bounds(origin, size);
    cell.paint(painter, bounds, at);
    // previewSurface paints in the item's own coordinates, so the painter is moved for it and
    // moved back; the parts below shift their frames by the origin instead.
    painter.translate(origin);
    previewSurface.paint(painter, dark);
    painter.translate(-origin);
    if (!icon.hidden) {
        const QRectF frame = icon.frame.translated(origin);
        if (!icon.fadingOut.isNull() && at < icon.fadeStart + fadeDuration) {
            // The arriving picture is laid over the one it replaces, which stays whole beneath
            // it: the tile never shows the background through both halfway.
            const double t = std::clamp((at - icon.fadeStart) / fadeDuration, 0.0, 1.0);
            CollectionPainting::drawImage(painter, icon.fadingOut, frame);
            painter.setOpacity(t);
            CollectionPainting::drawImage(painter, icon.image, frame);
            // Reset to full opacity, or the emblem, symbol and texts drawn next would fade in with
            // the picture.
            painter.setOpacity(1);
        } else {
            CollectionPainting::drawImage(painter, icon.image, frame);
        }
    }
    if (!icon.hidden && currentEntry && currentEntry->isSymbolicLink)
        CollectionPainting::drawLinkEmblem(painter, icon.frame.translated(origin));
    if (!symbol.hidden && !symbol.name.isEmpty())
        CollectionPainting::drawSymbol(painter, symbol.name, symbol.frame.translated(origin), !listMode);
    const QColor ink = CollectionAppearance::color(NativeColor::ink, dark);
    const QColor secondary = CollectionAppearance::color(NativeColor::secondaryInk, dark);
    const Qt::Alignment centre = listMode ? Qt::AlignLeft : Qt::AlignHCenter;
    // While renaming, the line edit stands in for the name; painting both would let the old name
    // show around it.
    if (!isRenaming())
        CollectionPainting::drawLines(painter, name, origin, CollectionPainting::nameFont(), ink, centre, false);
    const Qt::Alignment columns = listMode ? Qt::AlignLeft : Qt::AlignHCenter;
    CollectionPainting::drawLines(painter, detail, origin, CollectionPainting::smallFont(), secondary, columns, false);
    CollectionPainting::drawLines(painter, modified, origin, CollectionPainting::smallFont(), secondary, columns, false);
    const double s = currentIconSize;
    CollectionPainting::drawLines(painter, folderCount, origin,
                                  CollectionPainting::badgeFont(std::max(0.075 * s, 9.0), QFont::DemiBold),
                                  Qt::white, Qt::AlignLeft, true);
    CollectionPainting::drawLines(painter, folderSize, origin,
                                  CollectionPainting::badgeFont(std::max(0.055 * s, 8.0), QFont::Medium), Qt::white,
                                  Qt::AlignLeft, true);
}

QString FileCollectionItem::toolTipAt(QPointF point) const
{
    // The point is in the item's coordinates, like the frames. A file's detail has no tooltip, so
    // the answer there is empty.
    if (!name.hidden && name.frame.contains(point))
        return name.toolTip;
    if (!detail.hidden && detail.frame.contains(point))
        return detail.toolTip;
    return {};
}

int FileCollectionItem::baseNameLength(const FileEntry& entry)
{
    // Measured on the text the rename field holds, because the result is used as a selection
    // length in it. "archive.tar.gz" gives 11 and ".profile" all 8, while a folder named "v1.2" is
    // selected whole.
    const QString last = editedName(entry);
    if (entry.isNavigable())
        return int(last.size());
    // The last extension only; a name whose only dot leads it has none.
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return int(dot > 0 ? dot : last.size());
}

void FileCollectionItem::beginRename(std::function<void(const QString&)> commit, QLineEdit* editor)
{
    if (!currentEntry || !editor)
        return;
    renameCommit = std::move(commit);
    editor_ = editor;
    editor->setText(editedName(*currentEntry));
    editor->setFocus(Qt::OtherFocusReason);
    // The selection comes after setText, which would clear it. Typing then replaces the base name
    // and leaves the extension.
    editor->setSelection(0, baseNameLength(*currentEntry));
}

bool FileCollectionItem::editorKey(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        finishRename(true);
        return true;
    }
    if (key == Qt::Key_Escape) {
        finishRename(false);
        return true;
    }
    return false;
}

void FileCollectionItem::finishRename(bool commit)
{
    if (!editor_)
        return;
    // The text is copied out before the end handler runs, since that handler may remove the
    // editor.
    QPointer<QLineEdit> editor = editor_;
    const QString typed = editor->text();
    // Compared with the text the field started with, so an untouched name commits nothing. Without
    // an entry both are equal, which rules out a commit too.
    const QString current = currentEntry ? editedName(*currentEntry) : typed;
    // Cleared before any handler runs: if taking the focus away leads back here, the check at the
    // top returns and the rename ends only once.
    editor_ = nullptr;
    const auto handler = std::move(renameCommit);
    renameCommit = nullptr;
    // The view takes the focus back and removes the editor. It may drop its last hold on this
    // item meanwhile, so what it runs is held here, not in the item.
    const std::function<void()> ended = std::move(onRenameEnded);
    onRenameEnded = nullptr;
    if (ended)
        ended();
    // The item may be gone by now, so only locals are used. Empty or unchanged text is dropped
    // silently, and the new name goes out only after the editor has been dealt with.
    if (commit && !typed.isEmpty() && typed != current && handler)
        handler(typed);
}

} // namespace dozi
