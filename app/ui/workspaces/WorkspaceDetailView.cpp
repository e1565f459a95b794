/*
 * Shows one workspace as a page of rows: header, availability summary, sections of reference cards
 * and a drop zone. A background check turns the workspace's URLs into references_; rebuild()
 * filters and groups these into sections_, describes the page as a list of keyed rows in layout_,
 * and has the lazy list reload, which asks makeRow() for widgets. Rows refer to sections_ by
 * index, so both are replaced together before a reload. signature() decides whether a new check is
 * due, and a generation number discards results that a later check has overtaken. Files arriving
 * from the picker or a drop go through append(), which writes them on a separate thread and
 * reports to the window model, not to the page.
 */
#include "ui/workspaces/WorkspaceDetailView.h"

#include "common/CountText.h"
#include "common/FileUrl.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"
#include "state/tools/WorkspaceReferenceEdits.h"
#include "ui/collection/CollectionAppearance.h"
#include "ui/kit/AppearanceFollower.h"
#include "ui/kit/MenuButton.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/presentation/DoziInteractiveStyle.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/workspaces/ReferencePicker.h"
#include "ui/theme/DoziMaterialBackground.h"
#include "ui/theme/DoziTheme.h"
#include "ui/workspaces/WorkspaceReferenceCard.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace dozi {

namespace {

constexpr int margin = 30;
constexpr int rowGap = 26;
constexpr int gridGap = 18;
// The number of columns follows from the minimum alone. Spare width then widens the cards up to
// the maximum, and whatever is left stays empty after the last card.
constexpr int minimumColumn = 190;
constexpr int maximumColumn = 240;

// The page's own threads for reference checks: a read stuck on a slow mount never holds up
// the pools of listings or searches.
QThreadPool& checkPool()
{
    // Made once and not deleted: QThreadPool's destructor waits for running tasks, so a pool
    // destroyed at exit could hang on a stuck read.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        // With two threads, one check stuck on a mount still leaves a thread for the check that
        // replaces it.
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// One thread, so adds and removals are written in the order they were started.
QThreadPool& editPool()
{
    // Kept apart from checkPool(), so writing an added reference does not wait behind a slow
    // availability check. Like that pool, it is not deleted at exit.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

// Wraps content in a row with margins. Adding it to the layout makes the row its parent, so
// content may be passed in without one.
QWidget* padded(QWidget* content, QMargins margins, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->addWidget(content);
    return row;
}

// The text stays empty until rebuild() fills in a count. The symbol's name travels with the label
// as a property, which buildFixedRows() reads back when it pairs each label with its icon.
QLabel* symbolCount(const QString& symbol, QWidget* parent)
{
    auto* label = SheetStyle::label(QString(), 11, QFont::Normal, SheetStyle::Colour::secondaryInk, parent);
    label->setProperty("symbol", symbol);
    return label;
}

// The label moves from its earlier parent into the new box, which then owns it. The caller's
// pointer stays valid for later text changes.
QWidget* withSymbol(QLabel* label, const QString& symbol, int size, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(SheetStyle::symbolLabel(symbol, size, SheetStyle::Colour::secondaryInk, box));
    label->setParent(box);
    row->addWidget(label);
    return box;
}

} // namespace

// The dashed drop target under the page's sections; a button that opens the dialog.
class WorkspaceDropZone : public DoziInteractiveStyle {
public:
    explicit WorkspaceDropZone(QWidget* parent) : DoziInteractiveStyle(parent), animation_(new QVariantAnimation(this))
    {
        setAccessibleName(QStringLiteral("Add files or folders"));
        setCursor(Qt::PointingHandCursor);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(28, 28, 28, 28);
        stack->setSpacing(10);
        stack->addWidget(SheetStyle::symbolLabel(QStringLiteral("plus.circle"), 24, SheetStyle::Colour::ink, this), 0,
                         Qt::AlignHCenter);
        QLabel* title = SheetStyle::label(QStringLiteral("Add files or folders"), 13, QFont::Medium, this);
        stack->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* help = SheetStyle::label(QStringLiteral("Drop here to add references. No originals are moved."), 11,
                                         QFont::Normal, SheetStyle::Colour::secondaryInk, this);
        stack->addWidget(help, 0, Qt::AlignHCenter);
        // Mouse events pass through the labels to the button beneath, so the whole area acts as
        // one target. The loop finds only labels that already exist, so it has to follow their
        // creation.
        for (QLabel* label : findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        animation_->setDuration(180);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        // Each animation step is stored as well as painted, so a fade that is interrupted can
        // start again from the level it had reached.
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            level_ = value.toDouble();
            update();
        });
    }

    // Fades the highlight in or out from its present level. If a drag leaves when level_ is 0.5,
    // the fade runs from 0.5 down to 0 without first jumping to 1.
    void setTargeted(bool targeted)
    {
        const double target = targeted ? 1.0 : 0.0;
        // Stopped before either branch: with reduced motion, a fade still running would otherwise
        // overwrite the level set directly below.
        animation_->stop();
        if (CollectionAppearance::reduceMotion()) {
            level_ = target;
            update();
            return;
        }
        animation_->setStartValue(level_);
        animation_->setEndValue(target);
        animation_->start();
    }

    // The size comes from the stacked icon and labels with their 28-pixel margins, in place of the
    // base class's own hint.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The enclosing block ends this painter before the base class paints, since Qt allows
            // only one active painter on a widget at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // A one-pixel pen is centred on its path, so moving the outline in by half a pixel
            // keeps the whole stroke inside the widget.
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            QColor accent = SheetStyle::colour(SheetStyle::Colour::accent, this);
            if (level_ > 0) {
                QColor fill = accent;
                // The fill's opacity grows with the fade: level 0.5 gives 0.045, and a full
                // highlight gives 0.09. At level 0 the fill is skipped and only the dashed outline
                // is drawn.
                fill.setAlphaF(float(0.09 * level_));
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawRoundedRect(box, 12, 12);
            }
            accent.setAlphaF(0.3f);
            QPen dashed(accent, 1);
            // Dash lengths are counted in pen widths, so with this pen they are five pixels on and
            // five off. A thicker pen would stretch them.
            dashed.setDashPattern({5, 5});
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 12, 12);
        }
        DoziInteractiveStyle::paintEvent(event);
    }

private:
    QVariantAnimation* animation_;
    // Strength of the drop highlight, from 0 for none to 1 for full.
    double level_ = 0;
};

// The order of setup matters: showHeader() writes to labels made by buildFixedRows(), and the list
// needs its source before the first rebuild() reloads it. A query change only filters and regroups
// what is loaded, while a new file snapshot revision starts another check.
WorkspaceDetailView::WorkspaceDetailView(AppModel* app, const Workspace& workspace, QWidget* parent)
    : QWidget(parent), app_(app), workspace_(workspace), rows_(new LazyRowList(this))
{
    setAccessibleName(QStringLiteral("Workspace"));
    setAcceptDrops(true);
    DoziMaterialBackground::install(this, DoziTheme::nativeCanvas(), 0.91);
    rows_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rows_->viewport()->setAutoFillBackground(false);
    rows_->setAutoFillBackground(false);
    // Neither the list nor its viewport takes drops, so drag events over the rows go up to the
    // page, which handles them wherever the pointer is.
    rows_->setAcceptDrops(false);
    rows_->viewport()->setAcceptDrops(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rows_);
    buildFixedRows();
    showHeader();

    LazyRowList::Source source;
    // These functions read layout_ at the moment they are called, so the list has to be reloaded
    // whenever layout_ changes, or its indexes would point at different rows.
    source.count = [this] { return int(layout_.size()); };
    source.key = [this](int index) { return layout_[size_t(index)].key; };
    // Each figure is a top gap plus an approximate content height. The header's 100 matches its
    // artwork, and the drop row also counts its bottom margin: 26 + 140 + 30 = 196.
    source.estimatedHeight = [this](int index, int) {
        switch (layout_[size_t(index)].kind) {
        case Row::cards:
            return gridGap + 330;
        case Row::header:
            return rowGap + 100;
        case Row::empty:
            return rowGap + 260;
        case Row::dropZone:
            return rowGap + 140 + margin;
        default:
            return rowGap + 24;
        }
    };
    source.make = [this](int index, QWidget* parent) { return makeRow(index, parent); };
    // Fixed rows have plain keys such as "summary", while rows built on demand have keys starting
    // with "title:" or "cards:". The colon is the only mark between the two, so the key of a new
    // fixed row must not contain one.
    source.persistent = [](const QString& key) { return !key.contains(QLatin1Char(':')); };
    rows_->setSource(std::move(source));

    connect(app, &AppModel::workspaceQueryChanged, this, &WorkspaceDetailView::rebuild);
    connect(app, &AppModel::fileSnapshotRevisionChanged, this, &WorkspaceDetailView::startCheckIfNeeded);
    rebuild();
    startCheckIfNeeded();
}

// The running check works on its own copies of the URLs and the flag, so the page can go without
// waiting for it.
WorkspaceDetailView::~WorkspaceDetailView() { checkCancel_.cancel(); }

// Creates the rows that exist once for the life of the page. rebuild() decides which of them are
// listed, and makeRow() hands out these same widgets each time.
void WorkspaceDetailView::buildFixedRows()
{
    QWidget* viewport = rows_->viewport();

    top_ = new QWidget(viewport);
    auto* topRow = new QHBoxLayout(top_);
    topRow->setContentsMargins(margin, margin, margin, 0);
    auto* back = new QPushButton(QStringLiteral("Back to Files"), top_);
    back->setFlat(true);
    back->setAccessibleName(back->text());
    back->setIcon(QIcon(SheetStyle::symbol(QStringLiteral("chevron.left"), 12,
                                           SheetStyle::colour(SheetStyle::Colour::secondaryInk, this))));
    SheetStyle::setColour(back, SheetStyle::Colour::secondaryInk);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this] {
        if (app_)
            app_->setSelectedWorkspaceID(std::nullopt);
    });
    topRow->addWidget(back);
    topRow->addStretch(1);
    topRow->addWidget(SheetStyle::label(QStringLiteral("Workspace references"), 11, QFont::Normal,
                                        SheetStyle::Colour::secondaryInk, top_));

    header_ = new QWidget(viewport);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(margin, rowGap, margin, 0);
    headerRow->setSpacing(18);
    artworkHolder_ = new QWidget(header_);
    artworkHolder_->setFixedSize(100, 100);
    // The layout installs itself on the holder and belongs to it. showHeader() reaches it through
    // layout() to put the artwork in.
    new QHBoxLayout(artworkHolder_);
    artworkHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(artworkHolder_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    name_ = SheetStyle::label(QString(), 29, QFont::DemiBold, SheetStyle::Colour::ink, header_);
    QFont nameFont = name_->font();
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    name_->setFont(nameFont);
    // The name is typed by the user, so anything in it that looks like markup is shown as it
    // stands.
    name_->setTextFormat(Qt::PlainText);
    count_ = SheetStyle::label(QString(), 12, QFont::Normal, SheetStyle::Colour::secondaryInk, header_);
    titles->addStretch(1);
    titles->addWidget(name_);
    titles->addWidget(count_);
    titles->addStretch(1);
    headerRow->addLayout(titles, 1);
    menu_ = new MenuButton(header_);
    menu_->setAutoRaise(true);
    AppearanceFollower::setIcon(menu_, QStringLiteral("ellipsis.circle"), 18, DoziTheme::secondaryInk());
    menu_->setIconSize(QSize(18, 18));
    menu_->setAccessibleName(QStringLiteral("Workspace actions"));
    auto* menu = new QMenu(menu_);
    menu->addAction(QStringLiteral("Edit Workspace…"), this, [this] {
        if (!app_)
            return;
        // The workspace is handed over before the sheet is requested, so the model already holds
        // it when the sheet opens.
        app_->setEditingWorkspace(workspace_);
        app_->setSheet(AppSheet::editWorkspace);
    });
    menu->addAction(QStringLiteral("Save Session"), this, [this] {
        // A session is stored under the workspace's id, in capitals and without braces. Resume
        // Session builds the name in the same way; if the two differed, the saved session would
        // not be found.
        if (app_)
            app_->saveSession(workspace_.id().toString(QUuid::WithoutBraces).toUpper());
    });
    menu->addAction(QStringLiteral("Resume Session"), this, [this] {
        if (!app_)
            return;
        // The name and the model pointer are copied to locals because workspace_ and app_ cannot
        // be read once the page is deleted. The local pointer is checked again afterwards, in case
        // the model went too.
        const QString name = workspace_.id().toString(QUuid::WithoutBraces).toUpper();
        QPointer<AppModel> app = app_;
        // Leaving the page deletes it.
        app->setSelectedWorkspaceID(std::nullopt);
        if (app)
            app->restoreSession(name);
    });
    menu_->setMenu(menu);
    headerRow->addWidget(menu_, 0, Qt::AlignVCenter);
    add_ = SheetStyle::primaryButton(QStringLiteral("Add References"), header_);
    add_->setDefault(false);
    add_->setAutoDefault(false);
    add_->setAccessibleName(add_->text());
    add_->setIcon(QIcon(SheetStyle::symbol(QStringLiteral("plus"), 12, Qt::white)));
    connect(add_, &QPushButton::clicked, this, &WorkspaceDetailView::addPicker);
    headerRow->addWidget(add_, 0, Qt::AlignVCenter);

    progress_ = new QWidget(viewport);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(margin, rowGap + 30, margin, 30);
    progressRow->setSpacing(10);
    auto* bar = new QProgressBar(progress_);
    SheetStyle::makeBusyBar(bar, QSize(48, 8), QStringLiteral("Checking reference availability…"));
    progressRow->addWidget(bar);
    progressRow->addWidget(SheetStyle::label(QStringLiteral("Checking reference availability…"), 12, QFont::Normal,
                                             SheetStyle::Colour::secondaryInk, progress_));
    progressRow->addStretch(1);

    summary_ = new QWidget(viewport);
    auto* summaryRow = new QHBoxLayout(summary_);
    summaryRow->setContentsMargins(margin, rowGap, margin, 0);
    summaryRow->setSpacing(16);
    localCount_ = symbolCount(QStringLiteral("checkmark.circle"), summary_);
    cloudCount_ = symbolCount(QStringLiteral("icloud"), summary_);
    unavailableCount_ = symbolCount(QStringLiteral("externaldrive.badge.exclamationmark"), summary_);
    for (QLabel* label : {localCount_, cloudCount_, unavailableCount_})
        summaryRow->addWidget(withSymbol(label, label->property("symbol").toString(), 11, summary_));
    summaryRow->addStretch(1);
    check_ = SheetStyle::button(QStringLiteral("Check Again"), summary_);
    check_->setFont(SheetStyle::font(11));
    check_->setToolTip(QStringLiteral("Recheck offline drives and cloud reference availability"));
    connect(check_, &QPushButton::clicked, this, &WorkspaceDetailView::checkAgain);
    summaryRow->addWidget(check_);

    matches_ = SheetStyle::label(QString(), 12, QFont::Normal, SheetStyle::Colour::secondaryInk, viewport);
    matches_->setContentsMargins(margin, rowGap, margin, 0);

    empty_ = new QWidget(viewport);
    auto* emptyStack = new QVBoxLayout(empty_);
    emptyStack->setContentsMargins(margin, rowGap + 64, margin, 64);
    emptyStack->setSpacing(14);
    emptyStack->addWidget(SheetStyle::symbolLabel(QStringLiteral("link.badge.plus"), 30, SheetStyle::Colour::accentText,
                                                  empty_),
                          0, Qt::AlignHCenter);
    emptyStack->addWidget(SheetStyle::label(QStringLiteral("Bring a project together"), 20, QFont::DemiBold, empty_), 0,
                          Qt::AlignHCenter);
    QLabel* explain = SheetStyle::label(QStringLiteral("Add files or folders from any location. This workspace keeps "
                                                       "references without copying or moving the originals."),
                                        12, QFont::Normal, SheetStyle::Colour::secondaryInk, empty_);
    explain->setWordWrap(true);
    explain->setAlignment(Qt::AlignHCenter);
    // Wrapped at its width, so the lazy list measures all its lines.
    explain->setFixedWidth(430);
    explain->setMinimumHeight(explain->heightForWidth(430));
    emptyStack->addWidget(explain, 0, Qt::AlignHCenter);
    auto* choose = new QPushButton(QStringLiteral("Choose Files and Folders…"), empty_);
    choose->setAutoDefault(false);
    choose->setAccessibleName(choose->text());
    connect(choose, &QPushButton::clicked, this, &WorkspaceDetailView::addPicker);
    emptyStack->addWidget(choose, 0, Qt::AlignHCenter);

    // Created without a parent, because padded() places it in a row of its own that becomes its
    // parent.
    dropZone_ = new WorkspaceDropZone(nullptr);
    connect(dropZone_, &QAbstractButton::clicked, this, &WorkspaceDetailView::addPicker);
    QWidget* dropRow = padded(dropZone_, QMargins(margin, rowGap, margin, margin), viewport);
    dropRow->setObjectName(QStringLiteral("dropRow"));
    // The list needs the padded row, not the zone inside it, so the zone carries a pointer to its
    // row for makeRow() to read back.
    dropZone_->setProperty("row", QVariant::fromValue<QObject*>(dropRow));

    // As children of the viewport, these would otherwise appear with it, piled up in its corner,
    // even when layout_ does not list them.
    for (QWidget* fixed : {top_, header_, progress_, summary_, static_cast<QWidget*>(matches_), empty_, dropRow})
        fixed->hide();
}

void WorkspaceDetailView::showHeader()
{
    name_->setText(workspace_.name);
    name_->setAccessibleName(workspace_.name);
    // Counted from the workspace itself and not from the checked references_, so the number is
    // right while the first check is still running.
    count_->setText(countText(qint64(workspace_.references.size()), QStringLiteral("reference"), QStringLiteral("references"))
                    + QStringLiteral(" · originals stay in their folders"));
    count_->setAccessibleName(count_->text());
    auto* artwork = new FolderArtwork(FileKind::folder, FolderAppearance(workspace_.color, QStringLiteral("link"), std::nullopt),
                                      100, nullptr, artworkHolder_);
    // The artwork takes its colour when it is constructed, so each call makes a new one and
    // deletes the one before.
    if (artwork_)
        delete artwork_;
    artwork_ = artwork;
    artworkHolder_->layout()->addWidget(artwork);
    artwork->show();
}

// A change to the name or colour alone updates the header but leaves signature() as it was, so no
// check starts. Changed references start one, and the cards already on the page stay until it
// finishes. Another workspace is rebuilt at once, because the rows shown belong to the previous
// one.
void WorkspaceDetailView::setWorkspace(const Workspace& workspace)
{
    if (workspace == workspace_)
        return;
    const bool other = workspace.id() != workspace_.id();
    workspace_ = workspace;
    showHeader();
    if (other)
        rebuild();
    startCheckIfNeeded();
}

// Joins everything that makes an earlier check out of date: the workspace, its reference paths in
// order, the file snapshot revision and the count of manual rechecks. Reordering the references is
// enough to change it.
QString WorkspaceDetailView::signature() const
{
    QStringList paths;
    paths.reserve(qsizetype(workspace_.references.size()));
    for (const QUrl& url : workspace_.references)
        paths.append(url.path());
    return workspace_.id().toString(QUuid::WithoutBraces).toUpper() + paths.join(QLatin1Char('|')) +
           QString::number(app_ ? app_->fileSnapshotRevision() : 0) + QString::number(refreshRevision_);
}

// Filters the result of the last check, with an empty query when the window model is gone.
std::vector<WorkspaceCardReference> WorkspaceDetailView::filtered() const
{
    return filterWorkspaceReferences(references_, app_ ? app_->workspaceQuery() : QString());
}

void WorkspaceDetailView::checkAgain()
{
    if (checking_)
        return;
    // Raising this number changes signature(). Without it the next call would see the signature
    // already checked and return.
    ++refreshRevision_;
    startCheckIfNeeded();
}

// May be called at any time, since it does nothing while the signature is unchanged. The signature
// is stored when the check starts, not when it ends, so repeated calls during a check do not start
// a second one.
void WorkspaceDetailView::startCheckIfNeeded()
{
    const QString current = signature();
    if (current == checkedSignature_)
        return;
    checkedSignature_ = current;
    // The previous check's result would be dropped: it stops between references.
    checkCancel_.cancel();
    // The new check needs a flag of its own, because the old one stays cancelled and would stop it
    // straight away.
    checkCancel_ = CancellationFlag();
    const quint64 generation = ++checkGeneration_;
    checking_ = true;
    // Only the button changes here. There is no rebuild, so cards from the last check stay in view
    // while the new one runs.
    check_->setText(QStringLiteral("Checking…"));
    check_->setEnabled(false);
    check_->setAccessibleName(check_->text());
    // Copied for the worker thread, as workspace_ may be replaced on the main thread while the
    // check is reading.
    const std::vector<QUrl> urls = workspace_.references;
    const CancellationFlag cancel = checkCancel_;
    QFuture<std::optional<std::vector<WorkspaceCardReference>>> checked =
        QtConcurrent::run(&checkPool(), [urls, cancel] { return checkWorkspaceReferences(urls, cancel); });
    QPointer<WorkspaceDetailView> self(this);
    whenFinished(checked, this, [self, generation](std::optional<std::vector<WorkspaceCardReference>> result) {
        if (self)
            self->finishCheck(generation, std::move(result));
    });
}

void WorkspaceDetailView::finishCheck(quint64 generation, std::optional<std::vector<WorkspaceCardReference>> result)
{
    // With two threads, an older check can end after a newer one. Its result is dropped and
    // checking_ is left as the newer check set it.
    if (generation != checkGeneration_ || !result)
        return;
    references_ = std::move(*result);
    // workspace_ is still the workspace that was checked: switching to another changes the
    // signature, which starts a new generation, and the test above would have dropped this result.
    loadedWorkspaceID_ = workspace_.id();
    // Cleared before rebuild(), which reads it to give the button back its "Check Again" text and
    // enable it.
    checking_ = false;
    rebuild();
}

WorkspaceDetailView::Body WorkspaceDetailView::body() const
{
    // Asked first, because references_ is also empty before the first check has ended, and the
    // page would then claim that the workspace has no references.
    if (!loaded())
        return Body::progress;
    return references_.empty() ? Body::empty : Body::sections;
}

QString WorkspaceDetailView::summaryText() const
{
    QStringList lines{localCount_->text()};
    // isHidden() looks at the label's own state. isVisible() would also be false whenever the page
    // itself is not on screen, and the line would be lost.
    if (!cloudCount_->isHidden())
        lines.append(cloudCount_->text());
    lines.append(unavailableCount_->text());
    return lines.join(QLatin1Char('\n'));
}

QStringList WorkspaceDetailView::sectionTitles() const
{
    QStringList titles;
    if (body() == Body::sections)
        for (const auto& [title, values] : sections_)
            titles.append(title);
    return titles;
}

// Finds the most columns of minimum width that fit. n columns need n * 190 + (n - 1) * 18 pixels,
// so one gap is added before dividing by 208. A 900-pixel viewport leaves 840 between the margins,
// and 858 / 208 gives 4. A very narrow viewport still gets one column.
int WorkspaceDetailView::columns() const
{
    const int available = std::max(minimumColumn, rows_->viewport()->width() - 2 * margin);
    return std::max(1, (available + gridGap) / (minimumColumn + gridGap));
}

// Recomputes the whole page from references_, the query and the viewport's width, then reloads the
// list. It reads nothing from disk, so it can run on each query or width change.
void WorkspaceDetailView::rebuild()
{
    check_->setText(checking_ ? QStringLiteral("Checking…") : QStringLiteral("Check Again"));
    check_->setEnabled(!checking_);
    check_->setAccessibleName(check_->text());

    const QString query = app_ ? app_->workspaceQuery() : QString();
    sections_.clear();
    std::vector<WorkspaceCardReference> shown;
    if (body() == Body::sections) {
        // Counts cover all checked references, not just those matching the query, so the summary
        // holds still while the user types. Only the matches line counts what the filter let
        // through.
        const WorkspaceAvailabilityCounts counts = workspaceAvailability(references_);
        localCount_->setText(QStringLiteral("%1 on this computer").arg(counts.local));
        cloudCount_->setText(QStringLiteral("%1 cloud only").arg(counts.cloudOnly));
        // Shown only when there are any: this system keeps no cloud-only files.
        cloudCount_->setVisible(counts.cloudOnly > 0);
        unavailableCount_->setText(QStringLiteral("%1 unavailable").arg(counts.unavailable));
        for (QLabel* label : {localCount_, cloudCount_, unavailableCount_})
            label->setAccessibleName(label->text());
        shown = filterWorkspaceReferences(references_, query);
        matches_->setText(countText(qint64(shown.size()), QStringLiteral("match"), QStringLiteral("matches"))
                          + QStringLiteral(" in reference names and source paths"));
        matches_->setAccessibleName(matches_->text());
        // The section's value is used as an index, so a new WorkspaceSection value needs both this
        // 4 and the one in the loop below raised. Sections appear in the order of their values.
        std::vector<WorkspaceCardReference> bySection[4];
        for (const WorkspaceCardReference& reference : shown)
            bySection[int(workspaceSection(reference))].push_back(reference);
        for (int section = 0; section < 4; ++section)
            if (!bySection[section].empty())
                sections_.emplace_back(workspaceSectionTitle(WorkspaceSection(section)), std::move(bySection[section]));
    }

    // Kept so that makeCardRow() sizes cards for the same number of columns that rows are cut into
    // here. The width is part of the keys because cards are given a fixed width when made: a wider
    // window needs new rows even if the column count stays the same.
    columns_ = columns();
    // Rows keep their widgets while they show the same references of the same check.
    const QString generation = QString::number(checkGeneration_) + QLatin1Char('/') +
                               QString::number(rows_->viewport()->width()) + QLatin1Char('/') + QString::number(columns_);
    layout_.clear();
    layout_.push_back({Row::top, QStringLiteral("top")});
    layout_.push_back({Row::header, QStringLiteral("header")});
    switch (body()) {
    case Body::progress:
        layout_.push_back({Row::progress, QStringLiteral("progress")});
        break;
    case Body::empty:
        layout_.push_back({Row::empty, QStringLiteral("empty")});
        break;
    case Body::sections:
        layout_.push_back({Row::summary, QStringLiteral("summary")});
        if (!query.isEmpty())
            layout_.push_back({Row::matches, QStringLiteral("matches")});
        for (int section = 0; section < int(sections_.size()); ++section) {
            const auto& values = sections_[size_t(section)].second;
            const int total = int(values.size());
            const QString prefix = generation + QLatin1Char(':') + QString::number(section) + QLatin1Char(':');
            // With generation 3, a 900-pixel viewport, 4 columns and 7 cards in the first section,
            // the key is "title:3/900/4:0:7". The total is included because the title row displays
            // it.
            layout_.push_back({Row::sectionTitle, QStringLiteral("title:") + prefix + QString::number(total), section});
            // Cuts the section into rows of columns_ cards, the last taking the remainder: 7 cards
            // in 4 columns give a row starting at 0 with 4 cards and one starting at 4 with 3.
            for (int first = 0; first < total; first += columns_) {
                const int count = std::min(columns_, total - first);
                // The ids of the cards are part of the key, so a row whose cards change under a
                // new query is made again, while a row that keeps its place and cards keeps its
                // key.
                QString key = QStringLiteral("cards:") + prefix + QString::number(first) + QLatin1Char(':');
                for (int i = first; i < first + count; ++i)
                    key += values[size_t(i)].id() + QLatin1Char('|');
                layout_.push_back({Row::cards, key, section, first, count});
            }
        }
        break;
    }
    // Listed last whatever the body shows, so references can also be added while a check runs or
    // when there are none.
    layout_.push_back({Row::dropZone, QStringLiteral("drop")});
    rows_->reload();
}

// Fixed rows come back as the same widget each time and ignore parent. Title and card rows are new
// widgets under parent, built from the current sections_.
QWidget* WorkspaceDetailView::makeRow(int index, QWidget* parent)
{
    const Row& row = layout_[size_t(index)];
    switch (row.kind) {
    case Row::top:
        return top_;
    case Row::header:
        return header_;
    case Row::progress:
        return progress_;
    case Row::summary:
        return summary_;
    case Row::matches:
        return matches_;
    case Row::empty:
        return empty_;
    case Row::dropZone:
        return qobject_cast<QWidget*>(dropZone_->property("row").value<QObject*>());
    case Row::sectionTitle: {
        const auto& [title, values] = sections_[size_t(row.section)];
        auto* line = new QWidget(parent);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(margin, rowGap, margin, 0);
        QLabel* name = SheetStyle::label(title, 14, QFont::DemiBold, line);
        name->setTextFormat(Qt::PlainText);
        name->setAccessibleName(title);
        layout->addWidget(name);
        QLabel* count = SheetStyle::label(QString::number(values.size()), 12, QFont::Normal,
                                          SheetStyle::Colour::secondaryInk, line);
        layout->addWidget(count, 0, Qt::AlignBaseline);
        layout->addStretch(1);
        return line;
    }
    case Row::cards:
        return makeCardRow(row, parent);
    }
    return new QWidget(parent);
}

QWidget* WorkspaceDetailView::makeCardRow(const Row& row, QWidget* parent)
{
    const std::vector<WorkspaceCardReference>& values = sections_[size_t(row.section)].second;
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    // The first row of cards sits closer to the section title above it, with 14 pixels in place of
    // the 18 between rows.
    layout->setContentsMargins(margin, row.first == 0 ? 14 : gridGap, margin, 0);
    layout->setSpacing(gridGap);
    const int available = std::max(minimumColumn, rows_->viewport()->width() - 2 * margin);
    // Shares the width left after the gaps equally. With 840 pixels and 4 columns, (840 - 54) / 4
    // gives cards of 196. A single column with 390 pixels is held to 240.
    const int width = std::min(maximumColumn, (available - (columns_ - 1) * gridGap) / columns_);
    for (int i = row.first; i < row.first + row.count; ++i) {
        auto* card = new WorkspaceReferenceCard(values[size_t(i)], app_, workspace_, line);
        // Keeps a card at 190 or more even if the viewport has narrowed since columns_ was set: 4
        // columns in 700 pixels would otherwise give 161.
        card->setFixedWidth(std::max(minimumColumn, width));
        layout->addWidget(card, 0, Qt::AlignTop);
    }
    // Takes up the spare width, so a short last row stays at the leading edge with cards the same
    // size as in the rows above.
    layout->addStretch(1);
    return line;
}

void WorkspaceDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cards take the new width.
    if (event->size().width() != event->oldSize().width())
        rebuild();
}

void WorkspaceDetailView::addPicker()
{
    // The page is passed as the guard: choose() drops the answer if the page has been deleted
    // while the dialog was open, so the callback can use it directly. An empty choice does not
    // arrive either.
    ReferencePicker::choose(this, ReferencePicker::activeFolder(app_),
                            [this](QList<QUrl> chosen) { append(std::vector<QUrl>(chosen.begin(), chosen.end())); });
}

// Returns nothing when the data holds no URLs, and a list, possibly empty, when it does. Only
// local files are kept, in their order and without repeats: a file, a web link and the same file
// again give one entry.
std::optional<std::vector<QUrl>> WorkspaceDetailView::droppedFileUrls(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return std::nullopt;
    std::vector<QUrl> collected;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && std::find(collected.begin(), collected.end(), url) == collected.end())
            collected.push_back(url);
    return collected;
}

bool WorkspaceDetailView::receiveDrop(const QMimeData* data)
{
    const std::optional<std::vector<QUrl>> urls = droppedFileUrls(data);
    if (!urls)
        return false;
    append(*urls);
    return true;
}

void WorkspaceDetailView::append(const std::vector<QUrl>& urls)
{
    if (!app_)
        return;
    // The worker shares ownership of the repository and has its own id and URLs, so the edit can
    // finish after the page or the window model is gone.
    std::shared_ptr<WorkspaceRepository> repository = app_->workspaceRepository();
    const QUuid id = workspace_.id();
    QFuture<Result<std::optional<Workspace>>> added = QtConcurrent::run(
        &editPool(), [repository, id, urls] { return WorkspaceReferenceEdits::append(*repository, id, urls); });
    QPointer<AppModel> app = app_;
    // The outcome reaches the window model even when the page has gone.
    whenFinished(added, app_, [app](Result<std::optional<Workspace>> result) {
        if (!app)
            return;
        // An error is shown by the window model, and a returned workspace makes it reload the
        // library. Success without a workspace needs neither. workspace_ is not changed here; the
        // page takes on new references through setWorkspace().
        if (!result.ok())
            app->setErrorMessage(result.error().text());
        else if (result->has_value())
            app->loadLibrary();
    });
}

void WorkspaceDetailView::setTargeted(bool targeted)
{
    // Repeated calls with the same state stop here, so the fade is not restarted from the
    // beginning.
    if (targeted_ == targeted)
        return;
    targeted_ = targeted;
    dropZone_->setTargeted(targeted);
}

namespace {

// Taken as a link (or a copy where the source offers no link), never as a move: no drag
// source removes its items because of this page.
void acceptAsLink(QDropEvent* event)
{
    // The action is set before accept(), since accepting the event as proposed could agree to a
    // move.
    event->setDropAction(event->possibleActions().testFlag(Qt::LinkAction) ? Qt::LinkAction : Qt::CopyAction);
    event->accept();
}

} // namespace

void WorkspaceDetailView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the presence of URLs is tested while dragging. Sorting out local files waits until the
    // drop.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Qt sends the later move and drop events only if the enter event was accepted.
    acceptAsLink(event);
    setTargeted(true);
}

void WorkspaceDetailView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Each move event brings its own proposed action, so the link has to be chosen again every
    // time.
    acceptAsLink(event);
}

void WorkspaceDetailView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    setTargeted(false);
}

void WorkspaceDetailView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight is cleared here, whether or not the
    // data is taken.
    setTargeted(false);
    if (receiveDrop(event->mimeData()))
        acceptAsLink(event);
    else
        event->ignore();
}

} // namespace dozi
