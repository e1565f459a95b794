/*
 * Shows either the details of a pane's selection or a summary of its folder, with learned move
 * suggestions for a single item. Changes in the app and the pane go through scheduleUpdate(), and
 * update() then reads the selection afresh and adjusts the widgets that build() made, so build()
 * has to run first. Suggestions take their own path: showEvent() starts them, update() asks again
 * when the first item changes, a pool job fetches them, and suggestionGeneration_ decides whether
 * the answer still counts. The buttons read the pane and the app at the time of the click.
 */
#include "ui/window/InspectorView.h"

#include "common/FileUrl.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/services/MainThread.h"
#include "ui/downloads/SmartDownloadsBreakdownView.h"
#include "ui/kit/DateText.h"
#include "ui/kit/Divider.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SelectableText.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Tint.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FilePreview.h"
#include "ui/presentation/FolderPeekView.h"
#include "ui/presentation/FolderReferenceArtwork.h"
#include "ui/theme/DoziTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace dozi {

namespace {

constexpr int labelWidth = 68;

void setSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, DoziTheme::secondaryInk().color());
    palette.setColor(QPalette::Text, DoziTheme::secondaryInk().color());
    widget->setPalette(palette);
}

QLabel* label(const QString& text, qreal pixels, Typography::Weight weight, bool secondary, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setFont(Typography::font(pixels, weight));
    made->setAccessibleName(text);
    // Tags and suggestion reasons end up in these labels, and plain text keeps any markup in them
    // from being interpreted.
    made->setTextFormat(Qt::PlainText);
    if (secondary) {
        // The palette holds a fixed copy of the colour, so it does not follow a theme change. The
        // property marks the label for applyColors(), which sets it again.
        made->setProperty("doziSecondary", true);
        setSecondary(made);
    }
    return made;
}

QPushButton* pushButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    return button;
}

// A button at its own width at the leading edge.
QHBoxLayout* leading(QWidget* widget)
{
    // The row has no parent yet; the caller's addLayout() or setLayout() gives it an owner.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(widget);
    row->addStretch(1);
    return row;
}

// The path as text, without a trailing slash.
QString pathText(const QUrl& url)
{
    QString path = urlPath(url);
    // The size check keeps the root: "/home/" becomes "/home", but "/" stays "/" and does not end
    // up empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString lastComponent(const QUrl& url)
{
    const QString path = pathText(url);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/home/music" gives "music". The root is returned whole, since the part after its slash
    // would be empty, and so is a path without a slash.
    return slash >= 0 && path.size() > 1 ? path.mid(slash + 1) : path;
}

} // namespace

// Rules ------------------------------------------------------------------------------------

QString InspectorView::availabilityText(FileAvailability availability)
{
    switch (availability) {
    case FileAvailability::local: return QStringLiteral("On this computer");
    case FileAvailability::notDownloaded: return QStringLiteral("Not downloaded");
    case FileAvailability::unavailable: return QStringLiteral("Unavailable");
    }
    // Reached just for a value outside the enumerators. With no default label, a compiler can warn
    // when a new enumerator is not handled above.
    return {};
}

InspectorDetails InspectorView::details(const std::vector<FileEntry>& selected, const QLocale& locale)
{
    InspectorDetails made;
    if (selected.empty())
        return made;
    // The rows, path and tags describe the first item even when more are selected; the title alone
    // tells the count. Three selected files give "3 items selected" above the kind and size of the
    // first.
    const FileEntry& first = selected.front();
    made.navigable = first.isNavigable();
    made.title = selected.size() == 1 ? first.name : QString::number(selected.size()) + QStringLiteral(" items selected");
    made.rows.push_back({QStringLiteral("Kind"), made.navigable ? QStringLiteral("Folder") : first.kind.title()});
    // Folders have no size row, so a dated folder has four rows and a dated file five, not
    // counting the link row. setRows() depends on such differences to know when to rebuild.
    if (!made.navigable)
        made.rows.push_back({QStringLiteral("Size"), first.formattedSize()});
    if (first.modifiedAt)
        made.rows.push_back({QStringLiteral("Modified"), DateText::abbreviatedDateTime(*first.modifiedAt, locale)});
    made.rows.push_back({QStringLiteral("Availability"), availabilityText(first.availability)});
    made.rows.push_back({QStringLiteral("Access"), first.isWritable ? QStringLiteral("Read & write") : QStringLiteral("Read only")});
    if (first.isSymbolicLink)
        made.rows.push_back({QStringLiteral("Link"), QStringLiteral("Symbolic link")});
    made.path = pathText(first.url());
    made.tags = first.tags.join(QStringLiteral(", "));
    return made;
}

bool InspectorView::showsDownloadsBreakdown(bool isDownloads, const QString& query, const std::optional<QString>& tagFilter)
{
    return isDownloads && query.isEmpty() && !tagFilter;
}

InspectorView::SuggestionKey InspectorView::suggestionKey(const std::vector<FileEntry>& selected)
{
    if (selected.empty())
        return std::nullopt;
    // Just the first item counts, so extending a selection behind it keeps the key and asks for
    // nothing new. An empty selection has no value, which differs from the id of any item.
    return selected.front().id();
}

// Construction -----------------------------------------------------------------------------

InspectorView::InspectorView(PaneModel* pane, AppModel* app, QWidget* parent) : QWidget(parent), pane_(pane), app_(app)
{
    setAccessibleName(QStringLiteral("Inspector"));
    setMinimumWidth(264);
    setMaximumWidth(360);
    build();
    // The app is connected once for the life of the inspector, whereas the pane can be replaced
    // and so has its connections kept in observe().
    if (app)
        connect(app, &AppModel::changed, this, &InspectorView::scheduleUpdate);
    observe();
    // Runs directly, not scheduled, so that the widgets have their content before the first show.
    update();
}

InspectorView::~InspectorView() { cancelSuggestions(); }

void InspectorView::build()
{
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport and the content leave their background unfilled, so the card painted in
    // paintEvent() shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAccessibleName(QStringLiteral("Inspector contents"));

    auto* content = new QWidget(scroll_);
    // Given to the scroll area while still empty: filled, its size is worked out only when shown
    // (the inspector starts hidden).
    scroll_->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    heading_ = label(QStringLiteral("Inspector"), 13, Typography::Weight::semibold, false, content);
    header->addWidget(heading_);
    header->addStretch(1);
    close_ = new QToolButton(content);
    close_->setAutoRaise(true);
    close_->setToolTip(QStringLiteral("Close inspector"));
    close_->setAccessibleName(QStringLiteral("Close inspector"));
    close_->setIconSize(QSize(12, 12));
    connect(close_, &QToolButton::clicked, this, [this] {
        // The click changes the app's setting and does not hide the widget itself; without an app
        // it does nothing.
        if (app_)
            app_->setShowInspector(false);
    });
    header->addWidget(close_);
    column->addLayout(header);

    // Details and summary sit in the same column, and update() shows exactly one of them.
    details_ = buildDetails();
    details_->setParent(content);
    column->addWidget(details_);
    summary_ = buildSummary();
    summary_->setParent(content);
    column->addWidget(summary_);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    // Has to come after the labels are placed in the tree, as they are found by a search through
    // the children. It also gives the close button its icon.
    applyColors();
}

QWidget* InspectorView::buildDetails()
{
    auto* box = new QWidget;
    box->setAccessibleName(QStringLiteral("Selection details"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    // The row stays empty here; updateDetails() puts a preview in it for the first item shown.
    previewHolder_ = new QWidget(box);
    auto* previewRow = new QHBoxLayout(previewHolder_);
    previewRow->setContentsMargins(0, 12, 0, 12);
    layout->addWidget(previewHolder_);

    title_ = new SelectableText(QString(), box);
    title_->setFont(Typography::font(19, Typography::Weight::semibold));
    title_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(title_);

    rowsHolder_ = new QWidget(box);
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(12);
    layout->addWidget(rowsHolder_);

    layout->addWidget(new Divider(Qt::Horizontal, box));

    auto* location = new QWidget(box);
    auto* locationLayout = new QVBoxLayout(location);
    locationLayout->setContentsMargins(0, 0, 0, 0);
    locationLayout->setSpacing(7);
    whereLabel_ = label(QStringLiteral("Where"), 11, Typography::Weight::semibold, true, location);
    locationLayout->addWidget(whereLabel_);
    where_ = new SelectableText(QString(), location);
    where_->setFont(Typography::monospaced(11));
    where_->setLineLimit(5);
    locationLayout->addWidget(where_);
    layout->addWidget(location);

    tags_ = label(QString(), 12, Typography::Weight::regular, true, box);
    tags_->setWordWrap(true);
    layout->addWidget(tags_);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    quickLook_ = pushButton(QStringLiteral("Preview"), box);
    open_ = pushButton(QStringLiteral("Open"), box);
    actions->addWidget(quickLook_);
    actions->addWidget(open_);
    actions->addStretch(1);
    layout->addLayout(actions);
    connect(quickLook_, &QPushButton::clicked, this, &InspectorView::quickLook);
    connect(open_, &QPushButton::clicked, this, &InspectorView::openFirst);

    appearance_ = pushButton(QStringLiteral("Folder Appearance…"), box);
    connect(appearance_, &QPushButton::clicked, this, &InspectorView::editAppearance);
    // The button gets a widget of its own because updateDetails() hides it through parentWidget().
    // Added straight to the box, it would take the whole details box with it.
    auto* appearanceRow = new QWidget(box);
    appearanceRow->setLayout(leading(appearance_));
    layout->addWidget(appearanceRow);

    peekHolder_ = new QWidget(box);
    auto* peekLayout = new QVBoxLayout(peekHolder_);
    peekLayout->setContentsMargins(0, 0, 0, 0);
    peekLayout->setSpacing(20);
    peekLayout->addWidget(new Divider(Qt::Horizontal, peekHolder_));
    layout->addWidget(peekHolder_);

    share_ = pushButton(QStringLiteral("Share…"), box);
    connect(share_, &QPushButton::clicked, this, &InspectorView::share);
    layout->addLayout(leading(share_));

    suggestionSection_ = new QWidget(box);
    auto* section = new QVBoxLayout(suggestionSection_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(20);
    section->addWidget(new Divider(Qt::Horizontal, suggestionSection_));
    // The order matters: the caption is at 0, the note at 1 and the memory button at 2.
    // showSuggestions() inserts its blocks from index 2, so a widget added ahead of the button
    // must move that index too.
    suggestionLayout_ = new QVBoxLayout;
    suggestionLayout_->setContentsMargins(0, 0, 0, 0);
    suggestionLayout_->setSpacing(14);
    suggestionLayout_->addWidget(label(QStringLiteral("Suggested Folders"), 12, Typography::Weight::semibold, false,
                                       suggestionSection_));
    learnedLabel_ = label(QStringLiteral("Learned from your choices on this computer."), 11,
                          Typography::Weight::regular, true, suggestionSection_);
    learnedLabel_->setWordWrap(true);
    suggestionLayout_->addWidget(learnedLabel_);
    manageMemory_ = pushButton(QStringLiteral("Manage Local Memory…"), suggestionSection_);
    manageMemory_->setFont(Typography::font(11));
    connect(manageMemory_, &QPushButton::clicked, this, &InspectorView::manageMemory);
    suggestionLayout_->addLayout(leading(manageMemory_));
    section->addLayout(suggestionLayout_);
    layout->addWidget(suggestionSection_);
    suggestionSection_->hide();
    return box;
}

QWidget* InspectorView::buildSummary()
{
    auto* box = new QWidget;
    box->setAccessibleName(QStringLiteral("Folder summary"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    auto* artworkRow = new QHBoxLayout;
    artworkRow->setContentsMargins(0, 32, 0, 0);
    summaryArtwork_ = new FolderReferenceArtwork(pane_ ? pane_->location() : QUrl(), 164, std::nullopt,
                                                 &FolderAppearanceStore::shared(), box);
    artworkRow->addStretch(1);
    artworkRow->addWidget(summaryArtwork_);
    artworkRow->addStretch(1);
    layout->addLayout(artworkRow);
    summaryName_ = new SelectableText(QString(), box);
    summaryName_->setFont(Typography::font(19, Typography::Weight::semibold));
    summaryName_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(summaryName_);
    summaryPath_ = new SelectableText(QString(), box);
    summaryPath_->setFont(Typography::monospaced(11));
    layout->addWidget(summaryPath_);
    hint_ = label(hint, 12, Typography::Weight::regular, true, box);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);
    // Empty until updateSummary() needs a breakdown, which is made for one pane at a time.
    breakdownHolder_ = new QWidget(box);
    auto* holder = new QVBoxLayout(breakdownHolder_);
    holder->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(breakdownHolder_);
    breakdownHolder_->hide();
    return box;
}

void InspectorView::setPane(PaneModel* pane)
{
    if (pane == pane_)
        return;
    pane_ = pane;
    // The old pane is disconnected before the new one is read, so its later changes no longer
    // reach this inspector.
    observe();
    update();
}

void InspectorView::observe()
{
    // The stored handles are enough to disconnect, without a pointer to the previous pane, which
    // pane_ no longer holds at this point.
    for (const auto& connection : paneConnections_)
        disconnect(connection);
    paneConnections_.clear();
    if (pane_)
        paneConnections_.push_back(connect(pane_, &PaneModel::changed, this, &InspectorView::scheduleUpdate));
}

// Updates ----------------------------------------------------------------------------------

void InspectorView::scheduleUpdate()
{
    // Hidden, it only notes the change: a selection moving through a long list would make and
    // drop a preview for every step. Shown again, it catches up before it paints.
    updates_.scheduleWhenVisible(isVisible());
}

void InspectorView::flush()
{
    updates_.flush();
}

void InspectorView::update()
{
    updates_.done();
    const std::vector<FileEntry> selected = pane_ ? pane_->selectedEntries() : std::vector<FileEntry>();
    const bool hasSelection = !selected.empty();
    // Kept as a member because the suggestions can arrive long after this call, and
    // showSuggestions() then needs to know whether one item is selected.
    single_ = selected.size() == 1;
    details_->setVisible(hasSelection);
    summary_->setVisible(!hasSelection);
    if (hasSelection)
        updateDetails(selected);
    else
        updateSummary();
    // The suggestions follow their key while the inspector is shown.
    const SuggestionKey key = suggestionKey(selected);
    // Before the first show nothing is asked, as suggestionsStarted_ is still false; showEvent()
    // sets the key and asks by itself.
    if (suggestionsStarted_ && key != suggestionKey_) {
        suggestionKey_ = key;
        runSuggestions(selected);
    }
    // Needed even with an unchanged key: going from one selected item to two keeps the key but
    // must hide the section.
    showSuggestions();
}

void InspectorView::updateDetails(const std::vector<FileEntry>& selected)
{
    const FileEntry& first = selected.front();
    const InspectorDetails shown = details(selected);
    const std::pair<QString, QUrl> identity(first.id(), first.url());
    // shownEntry_ and preview_ are set together here and cleared together in updateSummary(), so
    // the other branch can use preview_ without a check. Either a new id or a new URL counts as a
    // different item.
    if (shownEntry_ != identity) {
        shownEntry_ = identity;
        delete preview_;
        preview_ = new FilePreview(first, 180, previewHolder_);
        auto* row = static_cast<QHBoxLayout*>(previewHolder_->layout());
        // Deleting the preview took its own item out of the row but left the two stretches. Kept,
        // they would put three stretches to the left of the new preview and one to the right, and
        // it would no longer be centred.
        while (row->count() > 0)
            delete row->takeAt(0);
        row->addStretch(1);
        row->addWidget(preview_);
        row->addStretch(1);
        // One panel for every folder, so the subfolders opened in it stay open.
        if (shown.navigable) {
            if (!peek_) {
                peek_ = new FolderPeekView(first, app_, peekHolder_);
                peekHolder_->layout()->addWidget(peek_);
            } else {
                peek_->setEntry(first);
            }
        }
    } else {
        // The same item, perhaps changed since: a new date asks again.
        preview_->setEntry(first);
        if (peek_ && shown.navigable)
            peek_->setEntry(first);
    }
    title_->setText(shown.title);
    setRows(shown.rows);
    where_->setText(shown.path);
    tags_->setText(shown.tags);
    // label() set the accessible name once, from an empty text, so it has to follow the tags by
    // hand.
    tags_->setAccessibleName(shown.tags);
    tags_->setVisible(!shown.tags.isEmpty());
    appearance_->parentWidget()->setVisible(shown.navigable);
    peekHolder_->setVisible(shown.navigable);
}

void InspectorView::setRows(const std::vector<InspectorDetailRow>& rows)
{
    // Unchanged rows are not touched at all, so text marked in a value stays marked when an
    // unrelated change triggers an update.
    if (rows == shownRows_)
        return;
    // The sizes are compared first because std::equal reads as many elements from the second range
    // as the first one has. Two dated files share their labels and just get new values; going from
    // a folder to a file changes the labels and rebuilds the rows.
    const bool sameLabels = rows.size() == shownRows_.size()
        && std::equal(rows.begin(), rows.end(), shownRows_.begin(),
                      [](const InspectorDetailRow& a, const InspectorDetailRow& b) { return a.label == b.label; });
    shownRows_ = rows;
    if (sameLabels) {
        // rowValues_ runs parallel to shownRows_, one widget for each row, which makes the index
        // valid when the labels match.
        for (size_t i = 0; i < rows.size(); ++i)
            rowValues_[qsizetype(i)]->setText(rows[i].value);
        return;
    }
    // Deleting a layout does not delete the widgets in it: they belong to rowsHolder_ and would
    // stay on screen. So each row is emptied first, widget by widget, and then deleted itself.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* inner = row->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    // The lists still hold pointers to the widgets just deleted, so they are emptied before the
    // new ones go in.
    rowLabels_.clear();
    rowValues_.clear();
    for (const InspectorDetailRow& row : rows) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel* name = label(row.label, 11, Typography::Weight::regular, true, rowsHolder_);
        // One width for the names makes the values line up in a column.
        name->setFixedWidth(labelWidth);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* value = new SelectableText(row.value, rowsHolder_);
        value->setFont(Typography::font(11));
        value->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        line->addWidget(name, 0, Qt::AlignTop);
        line->addWidget(value, 1, Qt::AlignTop);
        rowsLayout_->addLayout(line);
        rowLabels_.append(name);
        rowValues_.append(value);
    }
}

void InspectorView::updateSummary()
{
    // Forgetting the entry as well makes a later selection of the same item build a new preview.
    // The peek panel is kept, so its opened subfolders are still there next time.
    if (shownEntry_) {
        shownEntry_.reset();
        delete preview_;
        preview_ = nullptr;
    }
    if (!pane_)
        return;
    const QUrl location = pane_->location();
    summaryArtwork_->setUrl(location);
    summaryName_->setText(lastComponent(location));
    summaryPath_->setText(pathText(location));
    const bool breakdown = showsDownloadsBreakdown(pane_->isDownloadsFolder(), pane_->query(), pane_->tagFilter());
    hint_->setVisible(!breakdown);
    breakdownHolder_->setVisible(breakdown);
    // The breakdown is tied to the pane it was made with, so another pane needs a new one even if
    // both show the downloads folder. With the same pane the existing one is kept.
    if (breakdown && (!breakdown_ || breakdownPane_ != pane_)) {
        delete breakdown_;
        breakdown_ = new SmartDownloadsBreakdownView(pane_, app_, breakdownHolder_);
        breakdownHolder_->layout()->addWidget(breakdown_);
        breakdownPane_ = pane_;
    } else if (!breakdown && breakdown_) {
        // Deleted, not just hidden, as soon as a search, a tag filter or another folder makes the
        // breakdown inapplicable.
        delete breakdown_;
        breakdown_ = nullptr;
        breakdownPane_ = nullptr;
    }
}

QList<QLabel*> InspectorView::detailLabels() const { return rowLabels_; }

QList<SelectableText*> InspectorView::detailValues() const { return rowValues_; }

// Suggestions ------------------------------------------------------------------------------

void InspectorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done before suggestionsStarted_ is set, so an update that runs here does not ask for
    // suggestions that are asked for again a few lines below.
    updates_.flush();
    // Spontaneous events come from the window system, for example when a minimised window returns.
    // hideEvent() skips them too, so the list survives minimising.
    if (event->spontaneous() || suggestionsStarted_)
        return;
    // Each time it is shown the list starts empty and is asked for once.
    suggestionsStarted_ = true;
    const std::vector<FileEntry> selected = pane_ ? pane_->selectedEntries() : std::vector<FileEntry>();
    // Stored here so that the next update() finds the same key and does not ask a second time.
    suggestionKey_ = suggestionKey(selected);
    single_ = selected.size() == 1;
    runSuggestions(selected);
    showSuggestions();
}

void InspectorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    suggestionsStarted_ = false;
    // Comes with clearing the list: without it, an answer still on its way would fill the list of
    // a hidden inspector.
    cancelSuggestions();
    suggestions_.clear();
    showSuggestions();
}

// Just raises the number. A job already in the pool runs to its end, and its answer is dropped on
// arrival.
void InspectorView::cancelSuggestions() { ++suggestionGeneration_; }

void InspectorView::runSuggestions(const std::vector<FileEntry>& selected)
{
    // Raised before the early returns, so clearing the selection also drops a running request: an
    // answer asked for as 7 finds 8 and is ignored.
    const quint64 generation = ++suggestionGeneration_;
    // The old list goes at once and not when the answer comes. Callers follow with
    // showSuggestions(), which hides the section in the meantime.
    suggestions_.clear();
    // Asked for the first item whatever the count, so a selection extended and shrunk back
    // keeps its list; the list shows only while one item is selected.
    if (selected.empty() || !app_)
        return;
    std::shared_ptr<SuggestionMemoryStore> memory = app_->sharedMemory();
    if (!memory)
        return;
    const FileEntry entry = selected.front();
    // The job holds the store through a shared pointer and the entry as a copy, so neither depends
    // on the inspector or the selection while it runs.
    whenFinished(runInPool([memory, entry] { return memory->suggestions(entry); }), this,
                 [this, generation](Result<std::vector<LearnedSuggestion>> result) {
                     if (generation != suggestionGeneration_)
                         return;
                     // A failure counts as having no suggestions: the section stays hidden and no
                     // error is shown.
                     suggestions_ = result.ok() ? std::move(result).value() : std::vector<LearnedSuggestion>();
                     showSuggestions();
                 });
}

void InspectorView::showSuggestions()
{
    // Visibility is worked out apart from the blocks. With two items selected the section hides
    // but keeps its blocks, and back at one it reappears without being rebuilt.
    const bool shown = single_ && !suggestions_.empty();
    QString ids;
    const size_t count = std::min<size_t>(suggestions_.size(), maximumSuggestions);
    // Joins id and reason of the suggestions to be shown into one string, to be compared with the
    // last one. Updates come often, and equal strings leave the widgets alone; the reason is
    // included because it can change under the same id.
    for (size_t i = 0; i < count; ++i)
        ids += suggestions_[i].id() + QLatin1Char('\n') + suggestions_[i].reason + QLatin1Char('\n');
    if (ids != shownSuggestionIDs_) {
        shownSuggestionIDs_ = ids;
        for (QWidget* block : suggestionBlocks_)
            delete block;
        suggestionBlocks_.clear();
        // The buttons are children of the blocks and were deleted with them, so clearing the
        // pointers is enough.
        reviewButtons_.clear();
        for (size_t i = 0; i < count; ++i) {
            // A copy, because the click handler below keeps it, while suggestions_ may be replaced
            // before the click.
            const LearnedSuggestion suggestion = suggestions_[i];
            auto* block = new QWidget(suggestionSection_);
            auto* blockLayout = new QVBoxLayout(block);
            blockLayout->setContentsMargins(0, 0, 0, 0);
            blockLayout->setSpacing(7);
            auto* head = new QWidget(block);
            auto* headLayout = new QHBoxLayout(head);
            headLayout->setContentsMargins(0, 0, 0, 0);
            headLayout->setSpacing(8);
            headLayout->addWidget(new FolderReferenceArtwork(suggestion.destination, 34, std::nullopt,
                                                             &FolderAppearanceStore::shared(), head),
                                  0, Qt::AlignVCenter);
            auto* name = new ElidedLabel(lastComponent(suggestion.destination), head);
            name->setFont(Typography::font(12, Typography::Weight::medium));
            name->setAccessibleName(name->text());
            headLayout->addWidget(name, 1, Qt::AlignVCenter);
            head->setToolTip(plainToolTip(pathText(suggestion.destination)));
            blockLayout->addWidget(head);
            QLabel* reason = label(suggestion.reason, 11, Typography::Weight::regular, true, block);
            reason->setWordWrap(true);
            blockLayout->addWidget(reason);
            QPushButton* review = pushButton(QStringLiteral("Review Move…"), block);
            review->setToolTip(plainToolTip(pathText(suggestion.destination)));
            connect(review, &QPushButton::clicked, this, [this, suggestion] { reviewMove(suggestion); });
            blockLayout->addLayout(leading(review));
            // Blocks go between the caption and the settings button.
            suggestionLayout_->insertWidget(2 + int(i), block);
            suggestionBlocks_.append(block);
            reviewButtons_.append(review);
        }
    }
    suggestionSection_->setVisible(shown);
}

// Actions ----------------------------------------------------------------------------------

void InspectorView::quickLook()
{
    if (!pane_ || !app_ || !app_->context()->preview)
        return;
    // Hands over the whole selection, whereas openFirst() acts on its first item alone.
    app_->context()->preview->show(pane_->selectedEntries(), std::nullopt);
}

void InspectorView::openFirst()
{
    if (!pane_ || !app_)
        return;
    const std::vector<FileEntry> selected = pane_->selectedEntries();
    if (selected.empty())
        return;
    const FileEntry& first = selected.front();
    // A folder opens inside this pane; anything else goes to the app, which is also told whether
    // it is a package.
    if (first.isNavigable())
        pane_->navigate(first.url(), true);
    else
        app_->openFile(first.url(), first.isPackage);
}

void InspectorView::editAppearance()
{
    if (!pane_ || !app_)
        return;
    // The sheet call names no pane, so this pane is made the active one first.
    app_->activate(pane_);
    app_->setSheet(AppSheet::appearance);
}

void InspectorView::share()
{
    if (app_)
        app_->perform(FileCommand::make(FileCommand::Kind::share));
}

void InspectorView::reviewMove(const LearnedSuggestion& suggestion)
{
    if (!pane_ || !app_)
        return;
    const std::vector<FileEntry> selected = pane_->selectedEntries();
    // A suggestion belongs to one item, and the selection may have changed since the block was
    // made, so the move is planned only with exactly one item selected now.
    if (selected.size() != 1)
        return;
    app_->activate(pane_);
    app_->plan(OperationKind::move, {selected.front().url()}, suggestion.destination, std::nullopt, {}, true);
}

void InspectorView::manageMemory()
{
    // The callback may be unset, and the button then does nothing.
    if (app_ && app_->onOpenSettings)
        app_->onOpenSettings();
}

// Painting ---------------------------------------------------------------------------------

void InspectorView::applyColors()
{
    // The icon is tinted with a fixed colour, so it has to be made again for a new theme.
    close_->setIcon(SymbolImages::tintedIcon(QStringLiteral("xmark"), 12, DoziTheme::secondaryInk().color()));
    // The search goes through all levels and so also finds the labels of rows and suggestion
    // blocks made later. Labels without the property keep their own colours.
    for (QLabel* found : findChildren<QLabel*>())
        if (found->property("doziSecondary").toBool())
            setSecondary(found);
}

void InspectorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // close_ is checked because applyColors() uses it and it exists only once build() has made it.
    // The new label palettes set there send their change events to the labels, not to this widget,
    // so this does not call itself again.
    if (event->type() == QEvent::PaletteChange && close_)
        applyColors();
}

void InspectorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // At 0.94 a little of what lies behind the inspector still shows through the card.
    painter.fillRect(rect(), withOpacity(DoziTheme::nativeCard().color(), 0.94));
}

} // namespace dozi
