#include "ui/collection/DoziCollectionView.h"

#include "platform/FileListMimeData.h"
#include "ui/collection/CollectionAccessibility.h"
#include "ui/collection/CollectionAppearance.h"
#include "ui/collection/CollectionFocusContinuity.h"
#include "ui/collection/CollectionPainting.h"
#include "ui/kit/PlainToolTip.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dozi {

namespace {

constexpr double pressDuration = 0.08;
constexpr double hoverDuration = 0.11;
constexpr int autoScrollMargin = 24;

bool holdsLocalFiles(const QMimeData* data)
{
    // Our own list is read as it is: asking it for its URLs would copy every one.
    if (const auto* ours = qobject_cast<const FileListMimeData*>(data))
        return std::any_of(ours->fileUrls().begin(), ours->fileUrls().end(),
                           [](const QUrl& url) { return url.isLocalFile(); });
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

} // namespace

DoziCollectionView::DoziCollectionView(QWidget* parent)
    : QAbstractScrollArea(parent), clock_(std::make_shared<SteadyClock>())
{
    CollectionAccessibility::install();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No background of its own: the pane behind shows through.
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(40);
    dark_ = CollectionAppearance::isDark(this);

    runDrag = [](QDrag& drag) { return drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction); };

    animation_.setInterval(16);
    connect(&animation_, &QTimer::timeout, this, &DoziCollectionView::animationTick);
    autoScroll_.setInterval(30);
    connect(&autoScroll_, &QTimer::timeout, this, &DoziCollectionView::autoScroll);

    // Whether the clipboard holds files is kept at hand: validating a menu never waits on
    // the X11 clipboard.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        pasteable_ = holdsLocalFiles(clipboard->mimeData());
        connect(clipboard, &QClipboard::dataChanged, this,
                [this, clipboard] { pasteable_ = holdsLocalFiles(clipboard->mimeData()); });
    }
}

DoziCollectionView::~DoziCollectionView()
{
    delete shownMenu_.data();
    if (renaming_)
        renaming_->finishRename(true);
    reportFocusLeaving();
}

double DoziCollectionView::now() const { return std::chrono::duration<double>(clock_->now()).count(); }

// Data and geometry ------------------------------------------------------------------------

void DoziCollectionView::reloadData()
{
    for (const auto& item : std::as_const(visible_)) {
        if (item != renaming_)
            reusable_.push_back(item);
    }
    visible_.clear();
    headers_.clear();
    hovered_ = -1;
    pressed_ = -1;
    dropTarget_ = -1;
    narrowOnRelease_ = -1;
    dragOrigin_.reset();
    invalidateLayout();
    selection_.resize(layout_.totalItems());
    if (renaming_) {
        const auto path = source_ ? source_->pathFor(renamingID_) : std::nullopt;
        const FileEntry* entry = path ? source_->entryAt(*path) : nullptr;
        if (!entry) {
            // Its entry is gone: the edit ends without a plan.
            renaming_->finishRename(false);
        } else {
            renaming_->currentEntry = *entry;
            visible_.insert(layout_.flatIndex(*path), renaming_);
        }
    }
    CollectionAccessibility::reloaded(this);
    viewport()->update();
    placeRenameEditor();
}

void DoziCollectionView::invalidateLayout()
{
    const std::vector<CollectionLayout::Section> sections = sourceSections();
    const BrowserViewMode mode = source_ ? source_->layoutMode() : BrowserViewMode::grid;
    const double iconSize = source_ ? source_->layoutIconSize() : 120;
    const double width = layoutWidth(mode, iconSize, sections);
    layout_.update(mode, iconSize, width, sections);
    for (const auto& item : std::as_const(visible_)) {
        item->size = layout_.metrics().item;
        item->nameOnlyTile = layout_.showsNameOnlyTiles();
        item->layoutContents();
    }
    for (const auto& header : std::as_const(headers_))
        header->layout(int(width));
    updateScrollBars();
    viewport()->update();
    placeRenameEditor();
}

void DoziCollectionView::setNameOnlyTiles(bool on)
{
    if (layout_.nameOnlyTiles() == on)
        return;
    layout_.setNameOnlyTiles(on);
    invalidateLayout();
}

void DoziCollectionView::setNameOnlyTileWidth(std::optional<double> width)
{
    if (layout_.nameOnlyTileWidth() == width)
        return;
    layout_.setNameOnlyTileWidth(width);
    invalidateLayout();
}

std::vector<CollectionLayout::Section> DoziCollectionView::sourceSections() const
{
    std::vector<CollectionLayout::Section> sections;
    if (source_) {
        const int count = source_->numberOfSections();
        sections.reserve(size_t(count));
        for (int s = 0; s < count; ++s)
            sections.push_back({source_->numberOfItems(s), source_->sectionHasHeader(s)});
    }
    return sections;
}

double DoziCollectionView::layoutWidth(BrowserViewMode mode, double iconSize,
                                       const std::vector<CollectionLayout::Section>& sections) const
{
    // Rows are laid out for the width without the scroll bar whenever that width holds them
    // all; otherwise a bar that is shown only because it narrowed the rows would stay.
    const QScrollBar* bar = verticalScrollBar();
    const int full = std::max(viewport()->width(), contentsRect().width());
    const int withBar = full - (bar->isVisibleTo(this) ? full - viewport()->width() : bar->sizeHint().width());
    CollectionLayout unbarred = layout_;
    unbarred.update(mode, iconSize, full, sections);
    return std::ceil(unbarred.contentHeight()) <= viewport()->height() ? full : withBar;
}

void DoziCollectionView::updateScrollBars()
{
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(layout_.contentHeight())) - page));
}

void DoziCollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Row widths follow the view's width, and a taller view may hold the rows without a bar.
    const BrowserViewMode mode = source_ ? source_->layoutMode() : BrowserViewMode::grid;
    const double iconSize = source_ ? source_->layoutIconSize() : 120;
    if (int(layoutWidth(mode, iconSize, sourceSections())) != int(layout_.width()))
        invalidateLayout();
    else
        updateScrollBars();
}

void DoziCollectionView::scrollContentsBy(int, int)
{
    viewport()->update();
    placeRenameEditor();
}

std::optional<IndexPath> DoziCollectionView::itemAtViewportPoint(QPoint point) const
{
    return layout_.itemAt(QPointF(point + contentOffset()));
}

QRect DoziCollectionView::viewportRect(int flat) const
{
    if (flat < 0 || flat >= layout_.totalItems())
        return {};
    return layout_.itemRect(layout_.pathOf(flat)).translated(-contentOffset()).toAlignedRect();
}

std::shared_ptr<FileCollectionItem> DoziCollectionView::visibleItem(IndexPath path) const
{
    if (path.section < 0 || path.section >= layout_.sectionCount() || path.item < 0
        || path.item >= layout_.itemCount(path.section))
        return nullptr;
    return visible_.value(layout_.flatIndex(path));
}

void DoziCollectionView::scrollToItem(int flat)
{
    if (flat < 0 || flat >= layout_.totalItems())
        return;
    const QRectF rect = layout_.itemRect(layout_.pathOf(flat));
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    if (rect.top() < top)
        verticalScrollBar()->setValue(int(std::floor(rect.top())));
    else if (rect.bottom() > top + height)
        verticalScrollBar()->setValue(int(std::ceil(rect.bottom())) - height);
}

void DoziCollectionView::syncVisibleItems()
{
    if (!source_)
        return;
    const QRectF shown(0, contentOffset().y(), viewport()->width(), viewport()->height());
    const std::vector<int> wanted = layout_.itemsIn(shown);
    QHash<int, std::shared_ptr<FileCollectionItem>> kept;
    kept.reserve(qsizetype(wanted.size()));
    for (const int flat : wanted) {
        if (auto found = visible_.take(flat))
            kept.insert(flat, std::move(found));
    }
    // Items that left the screen are reused; the one being renamed stays with its entry. A
    // reused item drops its token, so the thumbnails still waiting for it are never made.
    for (auto it = visible_.begin(); it != visible_.end(); ++it) {
        if (it.value() == renaming_) {
            kept.insert(it.key(), it.value());
        } else {
            it.value()->token.reset();
            reusable_.push_back(it.value());
        }
    }
    visible_ = std::move(kept);
    const double at = now();
    for (const int flat : wanted) {
        if (visible_.contains(flat))
            continue;
        std::shared_ptr<FileCollectionItem> item;
        if (!reusable_.empty()) {
            item = std::move(reusable_.back());
            reusable_.pop_back();
        } else {
            item = std::make_shared<FileCollectionItem>();
        }
        item->size = layout_.metrics().item;
        item->nameOnlyTile = layout_.showsNameOnlyTiles();
        item->darkAppearance = dark_;
        item->clock = [this] { return now(); };
        // A thumbnail fades in: the animation keeps painting until it is done, hovered or not.
        QPointer<DoziCollectionView> self = this;
        item->onChanged = [self] {
            if (!self)
                return;
            if (!self->configuringVisible_)
                self->viewport()->update();
            self->startAnimations();
        };
        item->cell.hovered = flat == hovered_;
        item->cell.pressed = flat == pressed_;
        configuringVisible_ = true;
        source_->configureItem(*item, layout_.pathOf(flat));
        configuringVisible_ = false;
        item->cell.selected = selection_.contains(flat);
        item->setSelected(selection_.contains(flat), at);
        item->cell.updateHighlight(0, dark_, at);
        visible_.insert(flat, std::move(item));
    }
    // Headers of the sections on screen.
    QHash<int, std::shared_ptr<FileSectionHeader>> headers;
    for (int s = layout_.sectionAt(shown.top()); s >= 0 && s < layout_.sectionCount(); ++s) {
        const QRectF rect = layout_.headerRect(s);
        if (rect.top() > shown.bottom())
            break;
        if (rect.height() <= 0 || !rect.intersects(shown))
            continue;
        auto header = headers_.value(s);
        if (!header) {
            header = std::make_shared<FileSectionHeader>();
            source_->configureHeader(*header, s);
            header->layout(viewport()->width());
        }
        headers.insert(s, header);
    }
    headers_ = std::move(headers);
}

// Painting ---------------------------------------------------------------------------------

void DoziCollectionView::paintEvent(QPaintEvent*)
{
    syncVisibleItems();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QPoint offset = contentOffset();
    const double at = now();
    for (auto it = headers_.cbegin(); it != headers_.cend(); ++it)
        it.value()->paint(painter, layout_.headerRect(it.key()).translated(-offset), dark_);
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it) {
        const QRectF rect = layout_.itemRect(layout_.pathOf(it.key())).translated(-offset);
        it.value()->paint(painter, rect.topLeft(), dark_, at);
    }
    if (dropTarget_ >= 0 && dropTarget_ < layout_.totalItems()) {
        // The folder a drop would go into: an accent ring on its item.
        const QRectF rect = layout_.itemRect(layout_.pathOf(dropTarget_)).translated(-offset);
        const QColor accent = CollectionAppearance::color(NativeColor::accent, dark_);
        QColor fill = accent;
        fill.setAlphaF(0.18f);
        QPainterPath ring;
        ring.addRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
        painter.fillPath(ring, fill);
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ring);
    }
    if (bandStart_) {
        const QRect band = QRect(*bandStart_, bandEnd_).normalized().translated(-offset);
        QColor accent = CollectionAppearance::color(NativeColor::accent, dark_);
        QColor fill = accent;
        fill.setAlphaF(0.15f);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(accent, 1));
        painter.setBrush(fill);
        painter.drawRect(band.adjusted(0, 0, -1, -1));
    }
}

void DoziCollectionView::startAnimations()
{
    if (!animation_.isActive())
        animation_.start();
}

void DoziCollectionView::animationTick()
{
    const double at = now();
    bool any = false;
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it) {
        // Repainted once more after the end, so the last frame is the target.
        if (it.value()->animating(at - 0.02)) {
            any = true;
            viewport()->update(viewportRect(it.key()));
        }
    }
    if (!any)
        animation_.stop();
}

void DoziCollectionView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        dark_ = CollectionAppearance::isDark(this);
        const double at = now();
        for (const auto& item : std::as_const(visible_)) {
            item->darkAppearance = dark_;
            item->cell.updateHighlight(0, dark_, at);
        }
        if (editor_)
            styleRenameEditor(editor_);
        viewport()->update();
    }
}

// Selection --------------------------------------------------------------------------------

void DoziCollectionView::setSelection(CollectionSelection selection)
{
    int added = 0;
    int removed = 0;
    replaceSelection(std::move(selection), added, removed);
}

void DoziCollectionView::replaceSelection(CollectionSelection next, int& added, int& removed)
{
    if (next.size() != layout_.totalItems()) {
        CollectionSelection sized;
        sized.resize(layout_.totalItems());
        next.forEach([&](int index) { sized.set(index, true); });
        sized.anchor = next.anchor;
        sized.current = next.current;
        next = std::move(sized);
    }
    next.countDifference(selection_, added, removed);
    // Assistive tools hear of a change of a few items; the items themselves are listed only then.
    std::vector<int> addedItems;
    std::vector<int> removedItems;
    if (added + removed <= CollectionAccessibility::mostAnnouncedChanges)
        next.difference(selection_, addedItems, removedItems);
    const CollectionSelection old = std::exchange(selection_, std::move(next));
    const double at = now();
    // Only the items on screen whose highlight changed are painted again: an arrow step in a
    // long list repaints two rows, not the whole view, and a whole-folder change costs what
    // is on screen. Many changed items on screen repaint it whole.
    constexpr int mostRepaintedAlone = 32;
    int repainted = 0;
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it) {
        const int flat = it.key();
        if (old.contains(flat) == selection_.contains(flat))
            continue;
        it.value()->setSelected(selection_.contains(flat), at);
        if (++repainted <= mostRepaintedAlone)
            viewport()->update(viewportRect(flat));
    }
    if (repainted > 0)
        startAnimations();
    if (repainted > mostRepaintedAlone)
        viewport()->update();
    if (added + removed <= CollectionAccessibility::mostAnnouncedChanges)
        CollectionAccessibility::selectionChanged(this, addedItems, removedItems);
}

void DoziCollectionView::applyUserSelection(const CollectionSelection& next)
{
    int added = 0;
    int removed = 0;
    replaceSelection(next, added, removed);
    if (!source_)
        return;
    if (removed > 0)
        source_->didDeselectItems();
    if (added > 0)
        source_->didSelectItems();
}

void DoziCollectionView::selectAllItems()
{
    CollectionSelection next = selection_;
    next.selectAll();
    if (next.current < 0 && next.size() > 0)
        next.current = 0;
    applyUserSelection(next);
}

// Edit actions -----------------------------------------------------------------------------

void DoziCollectionView::command(FileCommand::Kind kind)
{
    // Unset, the command is consumed without effect.
    if (onCommand)
        onCommand(FileCommand::make(kind));
}

void DoziCollectionView::copy()
{
    if (!selection_.empty())
        command(FileCommand::Kind::copy);
}

void DoziCollectionView::cut()
{
    if (!selection_.empty())
        command(FileCommand::Kind::cut);
}

void DoziCollectionView::paste()
{
    if (hasPasteableFiles())
        command(FileCommand::Kind::paste);
}

void DoziCollectionView::undo() { command(FileCommand::Kind::undo); }

void DoziCollectionView::selectAll()
{
    if (onActivate)
        onActivate();
    selectAllItems();
}

bool DoziCollectionView::canEdit(dozi::EditAction action) const
{
    switch (action) {
    case dozi::EditAction::copy: return validateEditAction(EditAction::copy);
    case dozi::EditAction::cut: return validateEditAction(EditAction::cut);
    case dozi::EditAction::paste: return validateEditAction(EditAction::paste);
    case dozi::EditAction::selectAll: return validateEditAction(EditAction::selectAll);
    case dozi::EditAction::undo: return true;
    case dozi::EditAction::redo: return false;
    }
    return false;
}

void DoziCollectionView::edit(dozi::EditAction action)
{
    switch (action) {
    case dozi::EditAction::copy: return copy();
    case dozi::EditAction::cut: return cut();
    case dozi::EditAction::paste: return paste();
    case dozi::EditAction::selectAll: return selectAll();
    case dozi::EditAction::undo: return undo();
    case dozi::EditAction::redo: return;
    }
}

bool DoziCollectionView::hasPasteableFiles() const { return canPasteFiles ? canPasteFiles() : pasteable_; }

bool DoziCollectionView::validateEditAction(EditAction action) const
{
    switch (action) {
    case EditAction::copy:
    case EditAction::cut: return !selection_.empty();
    case EditAction::paste: return hasPasteableFiles();
    case EditAction::selectAll: return layout_.totalItems() > 0;
    case EditAction::none:
    case EditAction::undo:
    case EditAction::other: break;
    }
    return true;
}

// Focus ------------------------------------------------------------------------------------

bool DoziCollectionView::hasRenameEditorFocus() const
{
    const QWidget* focused = QApplication::focusWidget();
    if (!focused)
        focused = window()->focusWidget();
    return editor_ && focused == editor_.data();
}

void DoziCollectionView::focusForFileInteraction()
{
    if (onActivate)
        onActivate();
    if (hasRenameEditorFocus())
        return;
    setFocus(Qt::OtherFocusReason);
}

void DoziCollectionView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    CollectionFocusContinuity::shared().dropIntent(window());
    if (onActivate)
        onActivate();
}

void DoziCollectionView::preserveKeyboardFocusForReplacement()
{
    QWidget* host = window();
    if (host && host != this && host->focusWidget() == this)
        CollectionFocusContinuity::shared().preserve(this, host);
}

void DoziCollectionView::reportFocusLeaving() { preserveKeyboardFocusForReplacement(); }

bool DoziCollectionView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Before the focus chain: Tab switches panes in a split tab.
            if (onActivate)
                onActivate();
            const bool none = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
            if (none && canSwitchPane && canSwitchPane()) {
                command(FileCommand::Kind::switchPane);
                event->accept();
                return true;
            }
            return QAbstractScrollArea::event(event);
        }
        break;
    }
    case QEvent::ParentAboutToChange:
    case QEvent::Hide:
        // Leaving the window (or the window closing) ends an edit in progress.
        if (renaming_)
            renaming_->finishRename(true);
        reportFocusLeaving();
        break;
    case QEvent::ParentChange:
    case QEvent::Show: {
        const bool handled = QAbstractScrollArea::event(event);
        CollectionFocusContinuity::shared().registerCollection(this);
        return handled;
    }
    default: break;
    }
    return QAbstractScrollArea::event(event);
}

// Keys -------------------------------------------------------------------------------------

bool DoziCollectionView::isTypeAheadText(const QString& text) const
{
    if (text.isEmpty())
        return false;
    for (const char32_t scalar : text.toUcs4()) {
        if (QChar::category(scalar) == QChar::Other_Control || (scalar >= 0xF700 && scalar <= 0xF8FF))
            return false;
    }
    return true;
}

void DoziCollectionView::typeAhead(const QString& text)
{
    const std::chrono::nanoseconds at = clock_->now();
    if (!lastTyped || at - *lastTyped > std::chrono::nanoseconds(typeAheadPause))
        typedPrefix.clear();
    typedPrefix += text;
    lastTyped = at;
    if (onTypeAhead)
        onTypeAhead(typedPrefix);
}

void DoziCollectionView::keyPressEvent(QKeyEvent* event)
{
    using Kind = FileCommand::Kind;
    if (onActivate)
        onActivate();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    const bool other = modifiers & (Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    const auto base = [&] {
        if (!moveByKey(key, modifiers))
            QAbstractScrollArea::keyPressEvent(event);
        else
            event->accept();
    };
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !control && !other && canSwitchPane && canSwitchPane())
        return command(Kind::switchPane);
    if (control) {
        if (key == Qt::Key_Equal)
            return command(Kind::increaseIconSize);
        return base();
    }
    if (other)
        return base();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return command(Kind::open);
    case Qt::Key_F2:
    case Qt::Key_Delete:
        // Shift+Delete means "delete for good" on this desktop: never taken for the Trash.
        if (modifiers & Qt::ShiftModifier)
            return base();
        return command(key == Qt::Key_F2 ? Kind::rename : Kind::trash);
    case Qt::Key_Space: return command(Kind::preview);
    case Qt::Key_F5: return command(Kind::crossPaneCopy);
    case Qt::Key_F6: return command(Kind::crossPaneMove);
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: return base();
    default: break;
    }
    if (isTypeAheadText(event->text())) {
        typeAhead(event->text());
        return event->accept();
    }
    base();
}

int DoziCollectionView::targetForKey(int key, int from) const
{
    const int total = layout_.totalItems();
    if (total == 0)
        return -1;
    if (from < 0)
        return key == Qt::Key_End ? total - 1 : 0;
    const IndexPath path = layout_.pathOf(from);
    const int perRow = layout_.itemsPerRow();
    const int column = path.item % perRow;
    const auto nonEmpty = [&](int section, int step) {
        for (int s = section + step; s >= 0 && s < layout_.sectionCount(); s += step) {
            if (layout_.itemCount(s) > 0)
                return s;
        }
        return -1;
    };
    const bool grid = perRow > 1 || layout_.metrics().interitemSpacing > 0;
    switch (key) {
    case Qt::Key_Home: return 0;
    case Qt::Key_End: return total - 1;
    case Qt::Key_Left: return grid ? std::max(from - 1, 0) : from;
    case Qt::Key_Right: return grid ? std::min(from + 1, total - 1) : from;
    case Qt::Key_Up: {
        if (path.item >= perRow)
            return from - perRow;
        const int previous = nonEmpty(path.section, -1);
        if (previous < 0)
            return from;
        const int count = layout_.itemCount(previous);
        const int lastRowStart = (count - 1) / perRow * perRow;
        return layout_.flatIndex({previous, std::min(lastRowStart + column, count - 1)});
    }
    case Qt::Key_Down: {
        const int count = layout_.itemCount(path.section);
        if (path.item + perRow < count)
            return from + perRow;
        if (path.item / perRow < (count - 1) / perRow)
            return layout_.flatIndex({path.section, count - 1});
        const int next = nonEmpty(path.section, 1);
        if (next < 0)
            return from;
        return layout_.flatIndex({next, std::min(column, layout_.itemCount(next) - 1)});
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const QRectF rect = layout_.itemRect(path);
        const double step = key == Qt::Key_PageUp ? -viewport()->height() : viewport()->height();
        double y = std::clamp(rect.center().y() + step, 0.0, std::max(layout_.contentHeight() - 1, 0.0));
        // The nearest item on that line, else the end in that direction.
        for (int tries = 0; tries < 64; ++tries) {
            if (const auto hit = layout_.itemAt(QPointF(rect.center().x(), y)))
                return layout_.flatIndex(*hit);
            const auto onLine = layout_.itemsIn(QRectF(0, y - rect.height(), layout_.width(), rect.height() * 2));
            if (!onLine.empty())
                return key == Qt::Key_PageUp ? onLine.front() : onLine.back();
            y += key == Qt::Key_PageUp ? rect.height() : -rect.height();
        }
        return key == Qt::Key_PageUp ? 0 : total - 1;
    }
    default: break;
    }
    return -1;
}

bool DoziCollectionView::moveByKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool control = modifiers & Qt::ControlModifier;
    if (key == Qt::Key_Space && control) {
        // Ctrl+Space toggles the current item.
        if (selection_.current < 0)
            return true;
        CollectionSelection next = selection_;
        next.set(next.current, !next.contains(next.current));
        next.anchor = next.current;
        applyUserSelection(next);
        return true;
    }
    const int from = selection_.current >= 0 ? selection_.current : selection_.first();
    const int target = targetForKey(key, from);
    if (target < 0)
        return false;
    CollectionSelection next = selection_;
    if (modifiers & Qt::ShiftModifier) {
        const int anchor = next.anchor >= 0 ? next.anchor : (from >= 0 ? from : target);
        next.clear();
        next.selectRange(anchor, target);
        next.anchor = anchor;
    } else if (!control) {
        next.clear();
        next.set(target, true);
        next.anchor = target;
    }
    next.current = target;
    // A scroll repaints the view; the selection repaints the items it changed.
    scrollToItem(target);
    applyUserSelection(next);
    return true;
}

// Mouse ------------------------------------------------------------------------------------

void DoziCollectionView::setPressed(int flat, bool pressed)
{
    pressed_ = pressed ? flat : -1;
    if (const auto item = visible_.value(flat)) {
        item->cell.pressed = pressed;
        item->cell.updateHighlight(pressDuration, dark_, now());
        startAnimations();
        viewport()->update(viewportRect(flat));
    }
}

void DoziCollectionView::setHovered(int flat)
{
    if (flat == hovered_)
        return;
    const double at = now();
    for (const int index : {hovered_, flat}) {
        if (const auto item = visible_.value(index)) {
            item->cell.hovered = index == flat;
            item->cell.updateHighlight(hoverDuration, dark_, at);
            viewport()->update(viewportRect(index));
        }
    }
    hovered_ = flat;
    startAnimations();
}

void DoziCollectionView::basePress(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const auto hit = itemAtViewportPoint(point);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    CollectionSelection next = selection_;
    if (!hit) {
        if (event->button() != Qt::LeftButton)
            return;
        bandStart_ = point + contentOffset();
        bandEnd_ = *bandStart_;
        bandAdds_ = control || shift;
        if (!bandAdds_) {
            next.clear();
            next.anchor = -1;
        }
        bandBase_ = next;
        applyUserSelection(next);
        return;
    }
    const int flat = layout_.flatIndex(*hit);
    if (event->button() != Qt::LeftButton && selection_.contains(flat))
        return;
    if (shift) {
        const int anchor = next.anchor >= 0 ? next.anchor : flat;
        if (!control)
            next.clear();
        next.selectRange(anchor, flat);
        next.anchor = anchor;
    } else if (control) {
        next.set(flat, !next.contains(flat));
        next.anchor = flat;
    } else if (event->button() == Qt::LeftButton && selection_.contains(flat) && selection_.count() > 1) {
        // The whole selection may be dragged: it narrows to this item at release.
        narrowOnRelease_ = flat;
        next.anchor = flat;
    } else {
        next.clear();
        next.set(flat, true);
        next.anchor = flat;
    }
    next.current = flat;
    applyUserSelection(next);
}

void DoziCollectionView::mousePressEvent(QMouseEvent* event)
{
    focusForFileInteraction();
    const auto hit = itemAtViewportPoint(event->position().toPoint());
    const int flat = hit ? layout_.flatIndex(*hit) : -1;
    if (flat >= 0)
        setPressed(flat, true);
    narrowOnRelease_ = -1;
    dragOrigin_.reset();
    if (flat >= 0 && event->button() == Qt::LeftButton) {
        dragOrigin_ = event->position().toPoint();
        dragFlat_ = flat;
    }
    basePress(event);
    event->accept();
}

void DoziCollectionView::mouseReleaseEvent(QMouseEvent* event)
{
    dragOrigin_.reset();
    if (narrowOnRelease_ >= 0 && narrowOnRelease_ < layout_.totalItems()) {
        CollectionSelection next = selection_;
        next.clear();
        next.set(narrowOnRelease_, true);
        next.anchor = narrowOnRelease_;
        next.current = narrowOnRelease_;
        applyUserSelection(next);
    }
    narrowOnRelease_ = -1;
    if (bandStart_) {
        bandStart_.reset();
        autoScroll_.stop();
        viewport()->update();
    }
    focusForFileInteraction();
    if (pressed_ >= 0)
        setPressed(pressed_, false);
    event->accept();
}

void DoziCollectionView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton && !selection_.empty() && onOpen)
        onOpen();
}

void DoziCollectionView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (dragOrigin_ && (event->buttons() & Qt::LeftButton)
        && (point - *dragOrigin_).manhattanLength() >= QApplication::startDragDistance()) {
        dragOrigin_.reset();
        if (selection_.contains(dragFlat_)) {
            startDrag();
            return;
        }
    }
    if (bandStart_ && (event->buttons() & Qt::LeftButton)) {
        updateRubberBand(point);
        const bool outside = point.y() < autoScrollMargin || point.y() > viewport()->height() - autoScrollMargin;
        if (outside && !autoScroll_.isActive())
            autoScroll_.start();
        else if (!outside)
            autoScroll_.stop();
        return;
    }
    const auto hit = itemAtViewportPoint(point);
    setHovered(hit ? layout_.flatIndex(*hit) : -1);
}

void DoziCollectionView::updateRubberBand(QPoint viewportPoint)
{
    bandEnd_ = viewportPoint + contentOffset();
    CollectionSelection next = bandBase_;
    const QRectF band = QRectF(QPointF(*bandStart_), QPointF(bandEnd_)).normalized();
    for (const int flat : layout_.itemsIn(band))
        next.set(flat, bandAdds_ ? !bandBase_.contains(flat) : true);
    applyUserSelection(next);
    viewport()->update();
}

void DoziCollectionView::autoScroll()
{
    if (!bandStart_) {
        autoScroll_.stop();
        return;
    }
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    int delta = 0;
    if (point.y() < autoScrollMargin)
        delta = -std::max(4, (autoScrollMargin - point.y()) / 2);
    else if (point.y() > viewport()->height() - autoScrollMargin)
        delta = std::max(4, (point.y() - viewport()->height() + autoScrollMargin) / 2);
    if (delta == 0)
        return;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + delta);
    updateRubberBand(point);
}

bool DoziCollectionView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = itemAtViewportPoint(help->pos());
        const auto item = hit ? visibleItem(*hit) : nullptr;
        const QString text = item ? item->toolTipAt(QPointF(help->pos() + contentOffset())
                                                    - layout_.itemRect(*hit).topLeft())
                                  : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(text), viewport());
        return true;
    }
    case QEvent::Leave:
        setHovered(-1);
        break;
    default: break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Context menu -----------------------------------------------------------------------------

void DoziCollectionView::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The Menu key: the current selection's menu at the current item.
        const int current = selection_.current >= 0 ? selection_.current : selection_.first();
        const QRect rect = current >= 0 ? viewportRect(current) : QRect();
        const QPoint at = rect.isValid() && viewport()->rect().intersects(rect) ? rect.center() : viewport()->rect().center();
        showContextMenu(viewport()->mapToGlobal(at));
        return;
    }
    focusForFileInteraction();
    // A pointer's menu comes through the viewport, in its coordinates.
    const auto hit = itemAtViewportPoint(event->pos());
    if (hit) {
        const int flat = layout_.flatIndex(*hit);
        if (!selection_.contains(flat)) {
            CollectionSelection next = selection_;
            next.clear();
            next.set(flat, true);
            next.anchor = flat;
            next.current = flat;
            applyUserSelection(next);
        }
    } else if (!selection_.empty()) {
        CollectionSelection next = selection_;
        next.clear();
        applyUserSelection(next);
    }
    showContextMenu(event->globalPos());
}

void DoziCollectionView::showContextMenu(const QPoint& globalPosition)
{
    std::unique_ptr<QMenu> menu = contextMenuProvider ? contextMenuProvider() : nullptr;
    if (!menu)
        return;
    Q_EMIT contextMenuAboutToShow(menu.get());
    if (menu->isEmpty())
        return;
    if (shownMenu_)
        shownMenu_->close();
    // The popup takes the pointer: no item stays hovered under it.
    setHovered(-1);
    // Shown without a nested event loop; it goes once it has closed (after its action ran).
    // The view's own popup: assistive tools find it among the collection's children.
    QMenu* shown = menu.release();
    if (!shown->parent())
        shown->setParent(this, shown->windowFlags());
    connect(shown, &QMenu::aboutToHide, shown, &QObject::deleteLater);
    shownMenu_ = shown;
    shown->popup(globalPosition);
}

// Drag and drop ----------------------------------------------------------------------------

std::unique_ptr<QMimeData> DoziCollectionView::selectionDragData() const
{
    if (!source_)
        return nullptr;
    QList<QUrl> urls;
    for (const int flat : selection_.indices()) {
        if (const std::optional<QUrl> url = source_->pasteboardWriterForItemAt(layout_.pathOf(flat)))
            urls.append(*url);
    }
    if (urls.isEmpty())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

void DoziCollectionView::startDrag()
{
    std::unique_ptr<QMimeData> data = selectionDragData();
    if (!data || !runDrag)
        return;
    narrowOnRelease_ = -1;
    if (pressed_ >= 0)
        setPressed(pressed_, false);
    setHovered(-1);
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    // The dragged item as it is painted.
    if (const auto item = visible_.value(dragFlat_)) {
        const QRectF rect = layout_.itemRect(layout_.pathOf(dragFlat_));
        const qreal ratio = devicePixelRatioF();
        QPixmap picture((rect.size() * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setOpacity(0.7);
            item->paint(painter, QPointF(0, 0), dark_, now());
        }
        drag->setPixmap(picture);
        const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos()) + contentOffset();
        drag->setHotSpot((QPointF(cursor) - rect.topLeft()).toPoint());
    }
    // Whatever the target reports, nothing is removed here: a move made elsewhere shows
    // through the folder watcher.
    runDrag(*drag);
    drag->deleteLater();
}

void DoziCollectionView::setDropTarget(int flat)
{
    if (flat == dropTarget_)
        return;
    dropTarget_ = flat;
    viewport()->update();
}

Qt::DropAction DoziCollectionView::validateDragAt(const QMimeData* data, QPoint point, std::optional<IndexPath>& path,
                                                  CollectionDropOperation& operation)
{
    path = itemAtViewportPoint(point);
    operation = CollectionDropOperation::before;
    const Qt::DropAction answer = source_ ? source_->validateDrop(data, path, operation) : Qt::IgnoreAction;
    const bool onItem = answer != Qt::IgnoreAction && operation == CollectionDropOperation::on && path;
    setDropTarget(onItem ? layout_.flatIndex(*path) : -1);
    return answer;
}

void DoziCollectionView::dragEnterEvent(QDragEnterEvent* event)
{
    if (source_)
        source_->dragEntered();
    std::optional<IndexPath> path;
    CollectionDropOperation operation = CollectionDropOperation::before;
    const Qt::DropAction answer = validateDragAt(event->mimeData(), event->position().toPoint(), path, operation);
    if (!holdsLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    // Taken while it holds files, so the moves that follow are asked again: a key pressed
    // later can make a refused move a copy.
    event->setDropAction(answer);
    event->accept();
}

void DoziCollectionView::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint point = event->position().toPoint();
    // Near the top or bottom edge the view scrolls towards it.
    if (point.y() < autoScrollMargin)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 12);
    else if (point.y() > viewport()->height() - autoScrollMargin)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 12);
    std::optional<IndexPath> path;
    CollectionDropOperation operation = CollectionDropOperation::before;
    const Qt::DropAction answer = validateDragAt(event->mimeData(), point, path, operation);
    if (answer == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(answer);
    event->accept();
}

void DoziCollectionView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTarget(-1);
    event->accept();
}

void DoziCollectionView::dropEvent(QDropEvent* event)
{
    std::optional<IndexPath> path;
    CollectionDropOperation operation = CollectionDropOperation::before;
    const Qt::DropAction answer = validateDragAt(event->mimeData(), event->position().toPoint(), path, operation);
    setDropTarget(-1);
    if (!source_ || !source_->acceptDrop(event->mimeData(), path, operation)) {
        event->ignore();
        return;
    }
    event->setDropAction(answer == Qt::IgnoreAction ? Qt::CopyAction : answer);
    event->accept();
}

// Renaming ---------------------------------------------------------------------------------

bool DoziCollectionView::beginRename(IndexPath path, std::function<void(const QString&)> commit)
{
    const auto item = visibleItem(path);
    if (!item || !item->currentEntry)
        return false;
    if (renaming_)
        renaming_->finishRename(true);
    auto* editor = new QLineEdit(viewport());
    editor->setAccessibleName(QStringLiteral("Name"));
    editor->setFont(CollectionPainting::nameFont());
    editor->setFrame(false);
    editor->setAlignment(item->listMode ? Qt::AlignLeft : Qt::AlignHCenter);
    styleRenameEditor(editor);
    editor->setAutoFillBackground(true);
    editor->installEventFilter(this);
    editor_ = editor;
    renaming_ = item;
    renamingID_ = item->currentEntry->id();
    item->onRenameEnded = [this, editor] {
        const bool hadFocus = editor->hasFocus() || window()->focusWidget() == editor;
        renaming_.reset();
        renamingID_.clear();
        editor->removeEventFilter(this);
        editor->hide();
        editor->deleteLater();
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
        viewport()->update();
    };
    placeRenameEditor();
    editor->show();
    item->beginRename(std::move(commit), editor);
    viewport()->update();
    return true;
}

void DoziCollectionView::styleRenameEditor(QLineEdit* editor) const
{
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, CollectionAppearance::color(NativeColor::cardElevated, dark_));
    palette.setColor(QPalette::Text, CollectionAppearance::color(NativeColor::ink, dark_));
    editor->setPalette(palette);
}

void DoziCollectionView::placeRenameEditor()
{
    if (!renaming_ || !editor_)
        return;
    int flat = -1;
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it) {
        if (it.value() == renaming_)
            flat = it.key();
    }
    if (flat < 0)
        return;
    const QRect rect = viewportRect(flat);
    const QRectF name = renaming_->name.frame.translated(rect.topLeft());
    const int height = std::min(int(name.height()), 22);
    editor_->setGeometry(QRectF(name.x() - 2, name.y() + (name.height() - height) / 2, name.width() + 4, height)
                             .toAlignedRect());
}

bool DoziCollectionView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != editor_ || !renaming_)
        return QAbstractScrollArea::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        if (renaming_->editorKey(static_cast<QKeyEvent*>(event)->key()))
            return true;
    } else if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Deactivating the window or opening a popup keeps the edit, as a field editor stays.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            renaming_->finishRename(true);
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace dozi
