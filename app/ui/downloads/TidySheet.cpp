/*
 * Shows a plan for moving the active pane's files into one folder per kind, lets the user untick
 * proposals, then carries out the moves one destination folder at a time. The constructor starts
 * the planning, and applyPlan fills the list and records a fingerprint of each file as it was when
 * shown. A commit compares fresh fingerprints with those recorded ones, then repeats a chain of
 * asynchronous steps per folder: look, create if absent, check, plan, move. Each step hands over
 * to the next through whenFinished, and the run ends in finish or fail, which both go through end.
 * The steps share run_ for progress and stopRequested_ for an early stop, so each continuation has
 * to look at the stop flag again after its wait.
 */
#include "ui/downloads/TidySheet.h"

#include "common/CountText.h"
#include "common/FileUrl.h"
#include "downloads/TidyPlanner.h"
#include "listing/DirectoryService.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"
#include "state/commands/OperationGateway.h"
#include "state/window/PaneModel.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStrings.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "state/services/DetachedWork.h"
#include "ui/presentation/FolderArtwork.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace dozi {

namespace {

using SheetStyle::Colour;

// Non-local URLs have no file path to display, so their URL path stands in.
QString pathOf(const QUrl& url) { return url.isLocalFile() ? displayPath(url) : url.path(); }
QString lastComponent(const QUrl& url) { return url.isLocalFile() ? urlName(url) : QFileInfo(url.path()).fileName(); }

// Whether anything is at the path, links included: a dangling link named like the kind
// folder must not read as nothing there.
bool somethingAt(const QUrl& url)
{
    // lstat describes the link itself, where stat would follow it and fail on a dangling one. Any
    // lstat failure, not only a missing path, reads as nothing there, as does a non-local URL.
    struct stat info {};
    return url.isLocalFile() && ::lstat(pathBytes(url).constData(), &info) == 0;
}

// Drops the file name and then the slash left behind: /d/Images/a.png becomes /d/Images. Without
// the strip, lastComponent would find an empty name after the final slash when createFolder asks
// for the new folder's name.
QUrl parentFolder(const QUrl& url) { return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash); }

QString files(qint64 count) { return countText(count, QStringLiteral("file"), QStringLiteral("files")); }

// The row widget of a proposal, keeping hold of the parts that are needed after it is built.
// collision stays null unless the proposal has a collision.
struct ProposalRow : QWidget {
    explicit ProposalRow(QWidget* parent) : QWidget(parent) {}
    QCheckBox* toggle = nullptr;
    QLabel* collision = nullptr;
};

} // namespace

QString TidySheet::moveTitle(int count) { return SheetStrings::movePrefix + QString::number(count) + SheetStrings::filesSuffix; }

QString TidySheet::subtitle(const QUrl& location)
{
    return SheetStrings::tidySubtitlePrefix + lastComponent(location) + SheetStrings::tidySubtitleSuffix;
}

// Compares a plan's items with the fingerprints taken when the sheet was prepared. One item
// without a source, or with a fingerprint that differs from its recorded one, fails the whole
// plan, so a commit goes ahead with the full selection or stops. An empty plan matches.
bool TidySheet::matchesFingerprints(const FileOperationPlan& plan, const QHash<QUrl, FileFingerprint>& recorded)
{
    for (const FileOperationItem& item : plan.items) {
        if (!item.source)
            return false;
        const auto found = recorded.constFind(*item.source);
        // A source with no record becomes nullopt, which differs from any real fingerprint. A file
        // that was not recorded during preparation therefore cannot pass once the fresh plan
        // carries a fingerprint for it.
        const std::optional<FileFingerprint> before =
            found == recorded.constEnd() ? std::nullopt : std::optional<FileFingerprint>(*found);
        if (before != item.fingerprint)
            return false;
    }
    return true;
}

// Splits the selection by destination folder. Folders come out in path order, and proposals inside
// a folder keep the order of the selection.
std::vector<std::pair<QUrl, std::vector<TidyProposal>>> TidySheet::groups(const std::vector<TidyProposal>& selection)
{
    // Keyed by the path's code points, so the order is the plain string order the engine sees.
    std::map<std::vector<uint>, std::pair<QUrl, std::vector<TidyProposal>>> byFolder;
    for (const TidyProposal& proposal : selection) {
        const QUrl folder = parentFolder(proposal.destination);
        // QString compares UTF-16 units, which puts a character above U+FFFF, stored as surrogates
        // from D800 up, before one such as U+FF5E. Comparing UCS-4 values puts U+1F600 after
        // U+FF5E, as their code points say.
        const QList<uint> points = pathOf(folder).toUcs4();
        auto& group = byFolder[std::vector<uint>(points.begin(), points.end())];
        group.first = folder;
        group.second.push_back(proposal);
    }
    std::vector<std::pair<QUrl, std::vector<TidyProposal>>> ordered;
    ordered.reserve(byFolder.size());
    for (auto& [key, group] : byFolder)
        ordered.push_back(std::move(group));
    // The map's keys are dropped here, so the order of the vector is all that remains of the
    // sorting.
    return ordered;
}

TidySheet::TidySheet(AppModel* app, QWidget* parent)
    : QWidget(parent), app_(app),
      heading_(new SheetHeading(SheetStrings::tidyTitle, QString(), QStringLiteral("square.stack.3d.up"), this)),
      planSpinner_(new QProgressBar(this)), list_(new LazyRowList(this)),
      emptyNote_(SheetStyle::label(SheetStrings::tidyNothingEligible, 13, QFont::Normal, Colour::secondaryInk, this)),
      errorLabel_(SheetStyle::label(QString(), 12, QFont::Normal, this)), barSpinner_(new QProgressBar(this)),
      barText_(SheetStyle::label(QString(), 12, QFont::Normal, Colour::ink, this)),
      cancel_(SheetStyle::button(SheetStrings::cancel, this)), move_(SheetStyle::primaryButton(moveTitle(0), this))
{
    setWindowTitle(SheetStrings::tidyTitle);
    setAccessibleName(SheetStrings::tidyTitle);
    setFixedWidth(720);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    layout->addWidget(heading_);

    SheetStyle::makeBusyBar(planSpinner_, {96, 10}, QStringLiteral("Preparing"));
    layout->addWidget(planSpinner_);

    const int nameLine = QFontMetrics(SheetStyle::font(13, QFont::Medium)).height();
    const int smallLine = QFontMetrics(SheetStyle::font(11)).height();
    // Estimates mirror the layout in makeRow: 20 for the upper and lower margins of 10, then the
    // taller of the 40 px artwork and the text column, then 1 for the divider. With a 16 px name
    // line and 14 px small lines, the text takes 16 + 5 + 14 = 35, so the artwork wins and the row
    // is 61. A collision line makes the text 54 and the row 75. Change these sums together with
    // makeRow's margins and spacing.
    proposalHeight_ = 20 + std::max(40, nameLine + 5 + smallLine) + 1;
    collisionHeight_ = 20 + std::max(40, nameLine + 5 + smallLine + 5 + smallLine) + 1;
    // Exclusion rows have no artwork or divider: margins of 20, the name line, the spacing of 4
    // and one line of reason. A reason that wraps makes the real row taller than this estimate.
    exclusionHeight_ = 20 + QFontMetrics(SheetStyle::font(12)).height() + 4 + smallLine;
    list_->setHeightLimits(160, 350);
    list_->setAccessibleName(SheetStrings::tidyTitle);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The list is one index range with the proposals first and the exclusions after them. With 3
    // proposals and 2 exclusions, index 2 is the last proposal and index 3 is exclusion 0. The
    // count is 0 until a plan exists, while the other callbacks read plan_ without a check and
    // rely on being given a valid index.
    list_->setSource(LazyRowList::Source{
        [this] { return plan_ ? int(plan_->proposals.size() + plan_->exclusions.size()) : 0; },
        [this](int index) {
            const size_t proposals = plan_->proposals.size();
            // The prefix keeps the key of a proposal apart from that of an exclusion, even if both
            // had the same source URL.
            return size_t(index) < proposals
                       ? QStringLiteral("p:") + plan_->proposals[size_t(index)].source.toString()
                       : QStringLiteral("x:") + plan_->exclusions[size_t(index) - proposals].source.toString();
        },
        [this](int index, int) { return estimatedHeight(index); },
        [this](int index, QWidget* parent) { return makeRow(index, parent); },
        [this](int index, QWidget* row) { updateRow(index, row); },
        {},
    });
    list_->hide();
    layout->addWidget(list_);
    emptyNote_->setAccessibleName(emptyNote_->text());
    emptyNote_->hide();
    layout->addWidget(emptyNote_);

    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SheetStyle::setColour(errorLabel_, SheetStyle::failure());
    errorLabel_->hide();
    layout->addWidget(errorLabel_);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    SheetStyle::makeBusyBar(barSpinner_, {48, 8}, QStringLiteral("Working"));
    bar->addWidget(barSpinner_);
    bar->addWidget(barText_);
    bar->addStretch(1);
    bar->addWidget(cancel_);
    // Move has no key binding: Return must not start moving files.
    move_->setDefault(false);
    move_->setAutoDefault(false);
    bar->addWidget(move_);
    layout->addLayout(bar);

    connect(cancel_, &QPushButton::clicked, this, &TidySheet::cancelOrStop);
    connect(move_, &QPushButton::clicked, this, &TidySheet::commit);
    if (app)
        connect(app, &AppModel::changed, this, [this] {
            if (app_ && app_->activePane())
                heading_->setSubtitle(subtitle(app_->activePane()->location()));
        });
    if (app && app->activePane())
        heading_->setSubtitle(subtitle(app->activePane()->location()));
    // Puts the widgets in their waiting state before prepare, which without an active pane applies
    // an empty plan straight away and updates them again.
    showState();
    prepare();
}

TidySheet::~TidySheet()
{
    // A window closed in the middle of a commit: its continuations are dropped with the sheet.
    if (working_ && app_)
        app_->holdOperating(false);
}

void TidySheet::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && plan_)
        for (const auto& [index, row] : list_->visibleRows())
            updateRow(index, row);
}

// --- Preparation ---

void TidySheet::prepare()
{
    PaneModel* pane = app_ ? app_->activePane() : nullptr;
    if (!pane) {
        // An empty plan takes the ordinary path through applyPlan, so the sheet shows its
        // nothing-eligible note and leaves the preparing state.
        applyPlan(TidyPlan{});
        return;
    }
    // The planner is stateless; a folder of 100,000 entries is planned off the main thread.
    const std::shared_ptr<const FolderEntries> entries = pane->sharedEntries();
    // The location and the shared entries are captured by value, so the worker needs neither the
    // pane nor the sheet, and toVector also runs off the main thread.
    const QUrl destination = pane->location();
    whenFinished(runInPool([entries, destination] { return TidyPlanner::plan(entries->toVector(), destination); }), this,
                 [this](TidyPlan plan) { applyPlan(std::move(plan)); });
}

// Takes over the plan, ticks each proposal without a collision, and asks the gateway for a plan of
// those sources to obtain their fingerprints. Move stays disabled until that answer arrives,
// because preparing_ is cleared only then.
void TidySheet::applyPlan(TidyPlan plan)
{
    plan_ = std::move(plan);
    QList<QUrl> sources;
    for (const TidyProposal& proposal : plan_->proposals)
        if (!proposal.hasCollision) {
            included_.insert(proposal.source);
            sources.append(proposal.source);
        }
    list_->reload();
    // With nothing included there are no fingerprints to wait for, so preparation is over at once.
    if (included_.isEmpty() || !app_) {
        preparing_ = false;
        showState();
        return;
    }
    showState();
    // Read only for the fingerprints: this plan never runs. Plan order keeps it reproducible.
    whenFinished(app_->context()->gateway->plan(OperationKind::trash, sources, std::nullopt, std::nullopt,
                                                CollisionPolicy::keepBoth, {}),
                 this, [this](Result<FileOperationPlan> planned) {
                     if (!planned.ok()) {
                         // sourceFingerprints_ stays empty after this error, which keeps Move
                         // disabled while the list can still be read.
                         error_ = planned.error().text();
                     } else {
                         // A source that became a folder or a link after it was planned is
                         // neither recorded nor included: the commit's check then refuses it.
                         for (const FileOperationItem& item : planned->items) {
                             if (!item.source || !item.fingerprint)
                                 continue;
                             // Only plain files are recorded. For anything else the tick is
                             // removed, and the showState below updates the visible rows and the
                             // count on the button.
                             if (item.fingerprint->kind == QLatin1String("file"))
                                 sourceFingerprints_.insert(*item.source, *item.fingerprint);
                             else
                                 included_.remove(*item.source);
                         }
                     }
                     preparing_ = false;
                     showState();
                 });
}

// --- Rows ---

int TidySheet::estimatedHeight(int index) const
{
    const size_t proposals = plan_->proposals.size();
    if (size_t(index) >= proposals)
        return exclusionHeight_;
    return plan_->proposals[size_t(index)].hasCollision ? collisionHeight_ : proposalHeight_;
}

// Builds an exclusion as a plain QWidget with two labels, and a proposal as a ProposalRow with
// checkbox, artwork and text. updateRow relies on this split when it casts, so both must divide
// the indexes at the same place.
QWidget* TidySheet::makeRow(int index, QWidget* parent)
{
    const size_t proposals = plan_->proposals.size();
    if (size_t(index) >= proposals) {
        const TidyExclusion& exclusion = plan_->exclusions[size_t(index) - proposals];
        auto* row = new QWidget(parent);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 10, 0, 10);
        lines->setSpacing(4);
        QLabel* name = SheetStyle::label(lastComponent(exclusion.source), 12, QFont::Normal, Colour::ink, row);
        name->setAccessibleName(name->text());
        lines->addWidget(name);
        QLabel* reason = SheetStyle::label(exclusion.reason, 11, QFont::Normal, Colour::secondaryInk, row);
        reason->setWordWrap(true);
        reason->setAccessibleName(reason->text());
        lines->addWidget(reason);
        return row;
    }
    const TidyProposal& proposal = plan_->proposals[size_t(index)];
    auto* row = new ProposalRow(parent);
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(12);
    row->toggle = new QCheckBox(row);
    row->toggle->setAccessibleName(SheetStrings::includePrefix + lastComponent(proposal.source));
    // The handler captures the source rather than the index or a reference into plan_, so it still
    // names the right file however the list handles its rows.
    const QUrl source = proposal.source;
    QPointer<TidySheet> self(this);
    connect(row->toggle, &QCheckBox::toggled, row, [self, source](bool on) {
        if (self)
            self->setIncluded(source, on);
    });
    line->addWidget(row->toggle, 0, Qt::AlignVCenter);
    line->addWidget(new FolderArtwork(proposal.kind, std::nullopt, 40, nullptr, row), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    QLabel* name = SheetStyle::label(lastComponent(proposal.source), 13, QFont::Medium, Colour::ink, row);
    name->setAccessibleName(name->text());
    column->addWidget(name);
    QLabel* destination = SheetStyle::label(SheetStrings::tidyArrow + pathOf(proposal.destination), 11, QFont::Normal,
                                            Colour::secondaryInk, row);
    destination->setWordWrap(true);
    destination->setTextInteractionFlags(Qt::TextSelectableByMouse);
    destination->setAccessibleName(destination->text());
    column->addWidget(destination);
    if (proposal.hasCollision) {
        row->collision = SheetStyle::label(SheetStrings::tidyCollision, 11, QFont::Normal, row);
        SheetStyle::setColour(row->collision, SheetStyle::warning());
        row->collision->setAccessibleName(row->collision->text());
        column->addWidget(row->collision);
    }
    line->addLayout(column, 1);
    outer->addLayout(line);
    outer->addWidget(SheetStyle::divider(row));
    // Sets the initial tick and enabled state through the same code that later refreshes use.
    updateRow(index, row);
    return row;
}

// Brings a proposal's checkbox in line with included_ and working_. Exclusion rows have no
// changing state and are left alone.
void TidySheet::updateRow(int index, QWidget* widget)
{
    if (size_t(index) >= plan_->proposals.size())
        return;
    // Valid only because makeRow creates a ProposalRow for each index below the number of
    // proposals.
    auto* row = static_cast<ProposalRow*>(widget);
    const TidyProposal& proposal = plan_->proposals[size_t(index)];
    {
        // Without the blocker, setChecked would emit toggled, and setIncluded would run again from
        // inside a refresh that showState may itself have started.
        const QSignalBlocker blocker(row->toggle);
        row->toggle->setChecked(included_.contains(proposal.source));
    }
    // Collisions stay unticked and locked, and the other choices are locked while a commit is
    // running.
    row->toggle->setEnabled(!proposal.hasCollision && !working_);
}

// Records the user's choice for one source. An unknown source is ignored, as is any call before a
// plan exists.
void TidySheet::setIncluded(const QUrl& source, bool included)
{
    if (!plan_)
        return;
    const auto proposal = std::find_if(plan_->proposals.begin(), plan_->proposals.end(),
                                       [&](const TidyProposal& p) { return p.source == source; });
    // A proposal with a collision can never be included.
    if (proposal == plan_->proposals.end() || proposal->hasCollision)
        return;
    if (included)
        included_.insert(source);
    else
        included_.remove(source);
    // The iterator's distance from the start is also the row index, since proposals come first in
    // the list.
    list_->refreshRow(int(proposal - plan_->proposals.begin()));
    showState();
}

// Derives the visible state of the widgets from the fields, so code that changes plan_, included_,
// error_, working_, preparing_ or stopRequested_ must call it afterwards. Calling it again without
// a change is harmless.
void TidySheet::showState()
{
    planSpinner_->setVisible(!plan_);
    list_->setVisible(plan_.has_value());
    // The note depends on proposals alone, so it can appear beside a list that holds only
    // exclusions.
    emptyNote_->setVisible(plan_ && plan_->proposals.empty());
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setAccessibleName(errorLabel_->text());
    const bool busy = working_ || preparing_;
    barSpinner_->setVisible(busy);
    barText_->setVisible(busy);
    barText_->setText(working_ ? SheetStrings::tidyMoving : SheetStrings::tidyValidating);
    barText_->setAccessibleName(barText_->text());
    cancel_->setText(working_ ? SheetStrings::stopAfterCurrent : SheetStrings::cancel);
    cancel_->setAccessibleName(cancel_->text());
    // A stop can be asked for once. The button then stays disabled until the run ends or fail
    // clears the flag.
    cancel_->setEnabled(!stopRequested_);
    move_->setText(moveTitle(int(included_.size())));
    move_->setAccessibleName(move_->text());
    // Move needs at least one ticked file, no work in progress, and recorded fingerprints to
    // compare against at commit.
    move_->setEnabled(!included_.isEmpty() && !busy && !sourceFingerprints_.isEmpty());
    if (plan_)
        for (const auto& [index, row] : list_->visibleRows())
            updateRow(index, row);
}

bool TidySheet::cancelActionEnabled() const { return cancel_->isEnabled(); }

// Closes the sheet when no commit is running, and otherwise asks the commit to stop. Files already
// moved stay where they are.
void TidySheet::cancelOrStop()
{
    if (!app_ || stopRequested_)
        return;
    if (!working_) {
        // Closes at once, even while preparation waits for the engine.
        app_->setSheet(std::nullopt);
        return;
    }
    // Set before the cancel request, because between two operations run_.running is empty and the
    // flag alone ends the run at the next step that checks it.
    stopRequested_ = true;
    showState();
    // Only the commit's own plan: another window's operation holding the turn runs on.
    if (run_.running)
        (void)app_->context()->gateway->cancel(run_.running);
}

// --- Commit ---

void TidySheet::commit()
{
    // The working_ test keeps a second commit from resetting run_ under the continuations of the
    // first.
    if (!plan_ || !app_ || working_)
        return;
    working_ = true;
    stopRequested_ = false;
    // Paired with the holdOperating(false) in end, or in the destructor if the sheet goes away
    // first.
    app_->holdOperating(true);
    // Starts from fresh counters and copies the ticked proposals in plan order, so the run works
    // from its own selection and not from included_.
    run_ = Run{};
    for (const TidyProposal& proposal : plan_->proposals)
        if (included_.contains(proposal.source))
            run_.selection.push_back(proposal);
    run_.total = int(run_.selection.size());
    showState();
    QList<QUrl> sources;
    for (const TidyProposal& proposal : run_.selection)
        sources.append(proposal.source);
    // This trash plan is not run either. It only yields current fingerprints for the entire
    // selection, so a file that changed since preparation stops the commit before any folder is
    // created.
    whenFinished(app_->context()->gateway->plan(OperationKind::trash, sources, std::nullopt, std::nullopt,
                                                CollisionPolicy::keepBoth, {}),
                 this, [this](Result<FileOperationPlan> fresh) {
                     if (!fresh.ok())
                         return fail(fresh.error().text());
                     if (!matchesFingerprints(*fresh, sourceFingerprints_))
                         return fail(SheetStrings::tidyChanged);
                     run_.groups = groups(run_.selection);
                     nextGroup();
                 });
}

// Head of the per-folder loop: runMoves advances run_.next and calls back here. Running out of
// groups and a requested stop both lead to finish, which tells them apart by stopRequested_.
void TidySheet::nextGroup()
{
    if (run_.next >= run_.groups.size() || stopRequested_)
        return finish();
    const QUrl kindFolder = run_.groups[run_.next].first;
    // The folder is looked at off the main thread: it may be on a mount that stopped answering.
    whenFinished(runDetached([kindFolder] { return somethingAt(kindFolder); }), this,
                 [this, kindFolder](bool present) {
                     // The user may have pressed stop during the wait, so the flag is read again
                     // before anything is created.
                     if (stopRequested_)
                         return finish();
                     if (!present)
                         return createFolder(kindFolder);
                     checkFolder(kindFolder);
                 });
}

// Plans and runs the creation of the missing kind folder. CollisionPolicy::fail is passed in case
// something takes the name after the look in nextGroup.
void TidySheet::createFolder(const QUrl& kindFolder)
{
    whenFinished(app_->context()->gateway->plan(OperationKind::newFolder, {}, parentFolder(kindFolder),
                                                lastComponent(kindFolder), CollisionPolicy::fail, {}),
                 this, [this, kindFolder](Result<FileOperationPlan> planned) {
                     if (!planned.ok())
                         return fail(planned.error().text());
                     if (stopRequested_ || !app_)
                         return finish();
                     // Stored before the engine is started, so that cancelOrStop can name this
                     // operation, and cleared as soon as it returns.
                     run_.running = planned->id;
                     whenFinished(app_->runOnEngine(*planned), this, [this, kindFolder](Result<OperationReceipt> ran) {
                         run_.running.reset();
                         if (!ran.ok())
                             return fail(ran.error().text());
                         if (ran->status == OperationStatus::cancelled) {
                             // The cancelled status can arrive without the sheet's own stop
                             // button, so the flag is set here to make finish report a stop and
                             // not a completed tidy.
                             stopRequested_ = true;
                             return finish();
                         }
                         if (ran->status != OperationStatus::completed)
                             return fail(ran->message.value_or(SheetStrings::tidyFolderFailed));
                         // A folder that was just created passes the same check as one that
                         // existed before.
                         checkFolder(kindFolder);
                     });
                 });
}

// Reads what is now at the path and lets the run continue only with an ordinary folder.
// somethingAt accepts any kind of entry, so a file, package or link with the folder's name gets
// this far and is refused here.
void TidySheet::checkFolder(const QUrl& kindFolder)
{
    if (stopRequested_)
        return finish();
    whenFinished(runDetached([kindFolder] { return DirectoryService::entry(kindFolder); }), this,
                 [this, kindFolder](const Result<FileEntry>& read) {
                     if (stopRequested_)
                         return finish();
                     if (!read.ok())
                         return fail(read.error().text());
                     if (!read->isDirectory || read->isPackage || read->isSymbolicLink)
                         return fail(SheetStrings::tidyNotOrdinaryFolder + pathOf(kindFolder));
                     planMoves(kindFolder);
                 });
}

// Plans the moves of the current group only. The fingerprints are compared a second time, because
// files of later groups may have changed while earlier groups were moving.
void TidySheet::planMoves(const QUrl& kindFolder)
{
    QList<QUrl> sources;
    for (const TidyProposal& proposal : run_.groups[run_.next].second)
        sources.append(proposal.source);
    whenFinished(app_->context()->gateway->plan(OperationKind::move, sources, kindFolder, std::nullopt,
                                                CollisionPolicy::fail, {}),
                 this, [this](Result<FileOperationPlan> planned) {
                     if (!planned.ok())
                         return fail(planned.error().text());
                     if (!matchesFingerprints(*planned, sourceFingerprints_))
                         return fail(SheetStrings::tidyChanged);
                     if (stopRequested_)
                         return finish();
                     runMoves(*planned);
                 });
}

// Runs one group's moves, adds them to the total, and then continues the loop or ends the run.
void TidySheet::runMoves(const FileOperationPlan& moves)
{
    if (!app_)
        return;
    run_.running = moves.id;
    whenFinished(app_->runOnEngine(moves), this, [this](Result<OperationReceipt> ran) {
        run_.running.reset();
        if (!ran.ok())
            return fail(ran.error().text());
        if (!app_)
            return;
        const OperationReceipt receipt = *ran;
        // Counted before the status is examined, so a group that was cut short still adds the
        // files it did move. If 12 files are selected, the first group moves 5 and the second is
        // cancelled after 2, the status line gets 7 and a total of 12.
        run_.moved += receipt.succeededCount();
        app_->setStatus(SheetStrings::tidyProgress.arg(run_.moved).arg(files(run_.total)));
        // A memory failure only adds its note to the status line.
        whenFinished(app_->recordLearning(receipt), this, [this, receipt](bool) {
            if (receipt.status == OperationStatus::cancelled || stopRequested_) {
                stopRequested_ = true;
                return finish();
            }
            if (receipt.status != OperationStatus::completed)
                return fail(receipt.message.value_or(SheetStrings::tidyMovesFailed));
            // Reached only after a completed group, so a failed or cancelled one is not stepped
            // over.
            ++run_.next;
            nextGroup();
        });
    });
}

// Ends a run that completed or was stopped, reports the count of moved files, and refreshes the
// model.
void TidySheet::finish()
{
    if (!app_)
        return;
    app_->setStatus(stopRequested_ ? SheetStrings::tidyStopped.arg(run_.moved).arg(files(run_.total))
                                   : SheetStrings::tidyMoved.arg(files(run_.moved)));
    app_->refresh();
    // Copied before end and before the sheet is replaced, so the choice below does not depend on
    // the sheet's fields.
    const bool stopped = stopRequested_;
    // End runs on the model: the sheet is replaced or closed right below.
    end();
    if (stopped)
        app_->showActivity();
    else
        app_->setSheet(std::nullopt);
}

// Ends a commit with an error that stays visible in the sheet. Groups moved earlier are not
// undone, hence the refresh.
void TidySheet::fail(const QString& message)
{
    error_ = message;
    // A failed commit leaves the sheet usable: Cancel, which a set flag disables, closes it again.
    stopRequested_ = false;
    // working_ is still true here, so the error shows while the sheet remains busy. The
    // continuation in end clears it and updates the widgets once more.
    showState();
    if (app_)
        app_->refresh();
    end();
}

// Stores the engine history and only then releases the hold taken by commit.
void TidySheet::end()
{
    QPointer<AppModel> app = app_;
    if (!app)
        return;
    QPointer<TidySheet> self(this);
    // The continuation is bound to the model rather than the sheet, so it still releases the hold
    // after finish has closed the sheet. The sheet itself is touched only through the guarded
    // pointer.
    whenFinished(app->storeEngineHistory(), app, [app, self] {
        if (self) {
            self->working_ = false;
            self->showState();
        }
        app->holdOperating(false);
    });
}

} // namespace dozi
