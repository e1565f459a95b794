#include "ui/space/SpaceOverviewView.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/FileUrl.h"
#include "platform/ReduceMotion.h"
#include "state/window/AppModel.h"
#include "state/tools/PreviewController.h"
#include "state/tools/SpaceOverviewState.h"
#include "state/services/DetachedWork.h"
#include "state/services/MainThread.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/FitScrollArea.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/space/SpaceVolumeSummary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace dozi {

namespace {

using SheetStyle::Colour;

const QString headingTitle = QStringLiteral("A little more breathing room");
const QString headingSubtitle = QStringLiteral("Review a folder before deciding what to keep. Nothing is selected "
                                               "automatically; removal goes through the recoverable Trash workflow.");
const QString emptyTitle = QStringLiteral("Choose the folder you’d like to review");
const QString emptyText = QStringLiteral(
    "Large files, installers, screen recordings and older downloads. Developer caches need a separate, explicit location.");
const QString nothingTitle = QStringLiteral("No suggestions in this category");
const QString nothingText = QStringLiteral(
    "Keep browsing or choose another folder. A clear review does not imply that the entire disk was inspected.");

QString lastComponent(const QUrl& url)
{
    const QString path = urlPath(url);
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// The row colours of each category (the shared folder colour names).
QString colourOf(SpaceReviewCategory category)
{
    switch (category) {
    case SpaceReviewCategory::developerCaches:
        return QStringLiteral("saffron");
    case SpaceReviewCategory::installers:
        return QStringLiteral("graphite");
    case SpaceReviewCategory::screenRecordings:
        return QStringLiteral("coral");
    case SpaceReviewCategory::oldDownloads:
        return QStringLiteral("teal");
    case SpaceReviewCategory::largeFiles:
        return QStringLiteral("plum");
    }
    return QStringLiteral("teal");
}

} // namespace

// --- Candidate row ---

SpaceCandidateRow::SpaceCandidateRow(const SpaceReviewCandidate& candidate, SpaceOverviewState* state, QWidget* parent)
    : QWidget(parent), state_(state), id_(candidate.id()), tick_(new QCheckBox(this)), preview_(new QToolButton(this)),
      fade_(new QVariantAnimation(this))
{
    const FileEntry& entry = candidate.entry;
    setAccessibleName(entry.name);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    tick_->setAccessibleName(QStringLiteral("Select ") + entry.name);
    auto* tickBox = new QVBoxLayout;
    tickBox->setContentsMargins(0, 7, 0, 0);
    tickBox->addWidget(tick_);
    tickBox->addStretch(1);
    row->addLayout(tickBox);
    QPointer<SpaceOverviewState> guard(state);
    const QString id = id_;
    // Whatever flips the box (mouse, Space, an accessibility action) asks the model; the box
    // then shows what the model holds, which may refuse.
    connect(tick_, &QCheckBox::toggled, this, [guard, id, box = QPointer<QCheckBox>(tick_)](bool on) {
        if (!guard)
            return;
        guard->setTicked(id, on);
        if (!guard || !box)
            return;
        const QSignalBlocker blocker(box);
        box->setChecked(guard->selected().contains(id));
    });

    auto* artBox = new QVBoxLayout;
    artBox->setContentsMargins(0, 2, 0, 0);
    artBox->addWidget(new FolderArtwork(entry.kind,
                                        FolderAppearance(colourOf(candidate.category),
                                                         candidate.category.symbol(), std::nullopt),
                                        42, nullptr, this));
    artBox->addStretch(1);
    row->addLayout(artBox);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* name = new ElidedLabel(entry.name, this);
    name->setFont(SheetStyle::font(12, QFont::DemiBold));
    name->setAccessibleName(entry.name);
    SheetStyle::setColour(name, Colour::ink);
    top->addWidget(name, 1);
    QLabel* size = SheetStyle::namedLabel(formattedByteCount(candidate.logicalBytes), 12, QFont::Medium, Colour::ink, this);
    top->addWidget(size);
    lines->addLayout(top);
    auto* path = new ElidedLabel(urlPath(entry.url()), this);
    path->setFont(Typography::monospaced(10));
    path->setElideMode(Qt::ElideMiddle);
    path->setToolTip(plainToolTip(urlPath(entry.url())));
    path->setAccessibleName(urlPath(entry.url()));
    SheetStyle::setColour(path, Colour::secondaryInk);
    lines->addWidget(path);
    QLabel* reason = SheetStyle::namedLabel(candidate.reason, 10, QFont::Normal, Colour::secondaryInk, this);
    reason->setWordWrap(true);
    lines->addWidget(reason);
    row->addLayout(lines, 1);

    preview_->setAutoRaise(true);
    preview_->setIcon(QIcon(SheetStyle::symbol(QStringLiteral("eye"), 16, SheetStyle::colour(Colour::accentText, this))));
    preview_->setToolTip(plainToolTip(QStringLiteral("Preview ") + entry.name));
    preview_->setAccessibleName(QStringLiteral("Preview ") + entry.name);
    row->addWidget(preview_, 0, Qt::AlignTop);

    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.value<QColor>();
        update();
    });
    shown_ = SheetStyle::colour(role_, this);
}

bool SpaceCandidateRow::isAnimating() const { return fade_->state() == QAbstractAnimation::Running; }

void SpaceCandidateRow::sync(bool reduceMotion)
{
    if (!state_)
        return;
    const bool ticked = state_->selected().contains(id_);
    const bool hovered = state_->hoveredCandidate() == id_;
    {
        const QSignalBlocker blocker(tick_);
        tick_->setChecked(ticked);
    }
    const Colour role = ticked ? Colour::selection : hovered ? Colour::hover : Colour::cardElevated;
    const bool tickChanged = ticked != ticked_;
    ticked_ = ticked;
    if (role == role_ && !isAnimating())
        return;
    role_ = role;
    const QColor target = SheetStyle::colour(role, this);
    fade_->stop();
    if (reduceMotion || !isVisible()) {
        shown_ = target;
        update();
        return;
    }
    fade_->setDuration(tickChanged ? tickMs : hoverMs);
    fade_->setStartValue(shown_);
    fade_->setEndValue(target);
    fade_->start();
}

void SpaceCandidateRow::paintEvent(QPaintEvent*)
{
    // Rows scrolled into view share one drawn card per size and colour: stroking an antialiased
    // outline for every new row was most of a scrolled frame.
    const QColor border = SheetStyle::colour(Colour::border, this);
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("dozi-space-row:%1x%2@%3:%4:%5")
                            .arg(width()).arg(height()).arg(ratio).arg(shown_.rgba(), 0, 16).arg(border.rgba(), 0, 16);
    QPixmap card;
    if (!QPixmapCache::find(key, &card)) {
        card = QPixmap(size() * ratio);
        card.setDevicePixelRatio(ratio);
        card.fill(Qt::transparent);
        QPainter painter(&card);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
        painter.fillPath(shape, shown_);
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);
        painter.end();
        QPixmapCache::insert(key, card);
    }
    QPainter(this).drawPixmap(0, 0, card);
}

void SpaceCandidateRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (state_)
        state_->setHoveredCandidate(id_);
}

void SpaceCandidateRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (state_ && state_->hoveredCandidate() == id_)
        state_->setHoveredCandidate(std::nullopt);
}

void SpaceCandidateRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        fade_->stop();
        shown_ = SheetStyle::colour(role_, this);
        update();
    }
}

// --- Overview ---

SpaceOverviewView::SpaceOverviewView(AppModel* app, QWidget* parent)
    : SpaceOverviewView(app, new SpaceOverviewState(app), parent)
{
}

SpaceOverviewView::SpaceOverviewView(AppModel* app, SpaceOverviewState* state, QWidget* parent)
    : QWidget(parent), app_(app), state_(state)
{
    state_->setParent(this);
    reduceMotion_ = ReduceMotion::shared().isOn();
    setAccessibleName(QStringLiteral("Space Overview"));
    build();
    connect(state_, &SpaceOverviewState::changed, this, &SpaceOverviewView::showState);
    connect(state_, &SpaceOverviewState::listChanged, this, &SpaceOverviewView::reloadList);
    connect(state_, &SpaceOverviewState::rowChanged, this, &SpaceOverviewView::refreshRow);
    reloadList();
    showState();
    state_->readVolume();
}

void SpaceOverviewView::setReduceMotion(bool on) { reduceMotion_ = on; }

void SpaceOverviewView::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(16);

    heading_ = new SheetHeading(headingTitle, headingSubtitle, QStringLiteral("externaldrive"), this);
    column->addWidget(heading_);

    // Toolbar: what the next scan covers, the scope menu and the scan button.
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    scopeIcon_ = new QLabel(this);
    scopeIcon_->setFixedSize(22, 22);
    toolbar->addWidget(scopeIcon_, 0, Qt::AlignVCenter);
    auto* scopeLines = new QVBoxLayout;
    scopeLines->setSpacing(2);
    scopeName_ = SheetStyle::namedLabel(QString(), 13, QFont::DemiBold, Colour::ink, this);
    scopeLines->addWidget(scopeName_);
    scopePath_ = new ElidedLabel(QString(), this);
    scopePath_->setFont(Typography::monospaced(10));
    scopePath_->setElideMode(Qt::ElideMiddle);
    SheetStyle::setColour(scopePath_, Colour::secondaryInk);
    scopeLines->addWidget(scopePath_);
    toolbar->addLayout(scopeLines, 1);
    scopeButton_ = SheetStyle::button(QStringLiteral("Choose Location"), this);
    scopeButton_->setAccessibleName(scopeButton_->text());
    scopeMenu_ = new QMenu(scopeButton_);
    scopeButton_->setMenu(scopeMenu_);
    connect(scopeMenu_, &QMenu::aboutToShow, this, &SpaceOverviewView::fillScopeMenu);
    fillScopeMenu();
    toolbar->addWidget(scopeButton_);
    scanButton_ = SheetStyle::primaryButton(QStringLiteral("Scan Folder"), this);
    scanButton_->setDefault(false);
    scanButton_->setAutoDefault(false);
    connect(scanButton_, &QPushButton::clicked, state_, &SpaceOverviewState::scan);
    toolbar->addWidget(scanButton_);
    column->addLayout(toolbar);

    summary_ = new SpaceVolumeSummary(this);
    column->addWidget(summary_);

    // Progress; on a small screen it scrolls rather than lay its lines over one another.
    auto* progress = new QWidget;
    {
        auto* lines = new QVBoxLayout(progress);
        lines->setSpacing(12);
        lines->addStretch(1);
        auto* bar = new QProgressBar(progress);
        SheetStyle::makeBusyBar(bar, {160, 8}, QStringLiteral("Scanning"));
        lines->addWidget(bar, 0, Qt::AlignHCenter);
        lines->addWidget(SheetStyle::namedLabel(QStringLiteral("Reading local metadata…"), 13, QFont::Medium, Colour::ink, progress),
                         0, Qt::AlignHCenter);
        lines->addWidget(SheetStyle::namedLabel(QStringLiteral("Symbolic links and incomplete downloads stay outside this review."),
                               11, QFont::Normal, Colour::secondaryInk, progress),
                         0, Qt::AlignHCenter);
        lines->addStretch(1);
    }
    auto* progressArea = new FitScrollArea(progress, this);
    progressArea->setShrinkableTo(24);
    progressPanel_ = progressArea;
    column->addWidget(progressPanel_, 1);

    // Results: the header row and the list.
    resultsPanel_ = new QWidget(this);
    {
        auto* lines = new QVBoxLayout(resultsPanel_);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(10);
        auto* header = new QHBoxLayout;
        categoryPicker_ = new QComboBox(resultsPanel_);
        categoryPicker_->setAccessibleName(QStringLiteral("Category"));
        categoryPicker_->setFixedWidth(220);
        categoryPicker_->addItem(QStringLiteral("All suggestions"), QString());
        for (SpaceReviewCategory category : SpaceReviewCategory::allCases())
            categoryPicker_->addItem(category.title(), category.rawValue());
        connect(categoryPicker_, &QComboBox::activated, this, [this](int index) {
            state_->setCategory(SpaceReviewCategory::fromRawValue(categoryPicker_->itemData(index).toString()));
        });
        header->addWidget(categoryPicker_);
        header->addStretch(1);
        counts_ = SheetStyle::namedLabel(QString(), 10, QFont::Normal, Colour::secondaryInk, resultsPanel_);
        header->addWidget(counts_);
        lines->addLayout(header);
        list_ = new LazyRowList(resultsPanel_);
        list_->setAccessibleName(QStringLiteral("Suggestions"));
        list_->setSpacing(9);
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list_->setFrameShape(QFrame::NoFrame);
        const int nameLine = QFontMetrics(SheetStyle::font(12, QFont::DemiBold)).height();
        const int pathLine = QFontMetrics(Typography::monospaced(10)).height();
        const int reasonLine = QFontMetrics(SheetStyle::font(10)).height();
        rowHeight_ = 24 + std::max(44, nameLine + 4 + pathLine + 4 + 2 * reasonLine);
        list_->setSource(LazyRowList::Source{
            [this] { return rowCount(); },
            [this](int index) {
                const auto& shown = state_->candidates();
                if (size_t(index) < shown.size())
                    return shown[size_t(index)]->id();
                return QStringLiteral("extra:") + QString::number(index - int(shown.size()))
                       + (issuesOpen_ ? QStringLiteral(":open") : QString());
            },
            [this](int index, int) { return estimatedHeight(index); },
            [this](int index, QWidget* parent) { return makeRow(index, parent); },
            [this](int index, QWidget* row) {
                if (size_t(index) < state_->candidates().size())
                    static_cast<SpaceCandidateRow*>(row)->sync(reduceMotion_);
            },
            {},
        });
        lines->addWidget(list_, 1);
    }
    column->addWidget(resultsPanel_, 1);

    // Empty state, scrolled like the progress.
    auto* empty = new QWidget;
    {
        auto* lines = new QVBoxLayout(empty);
        lines->setSpacing(10);
        lines->addStretch(1);
        lines->addWidget(new FolderArtwork(FileKind::folder,
                                           FolderAppearance(QStringLiteral("graphite"), QStringLiteral("sparkles"),
                                                            std::nullopt),
                                           88, nullptr, empty),
                         0, Qt::AlignHCenter);
        lines->addWidget(SheetStyle::namedLabel(emptyTitle, 16, QFont::DemiBold, Colour::ink, empty), 0, Qt::AlignHCenter);
        QLabel* text = SheetStyle::namedLabel(emptyText, 12, QFont::Normal, Colour::secondaryInk, empty);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignHCenter);
        // A wrapped label under an alignment gets no height for its width: give it both.
        text->setFixedWidth(440);
        text->setMinimumHeight(text->heightForWidth(440));
        lines->addWidget(text, 0, Qt::AlignHCenter);
        lines->addStretch(1);
    }
    auto* emptyArea = new FitScrollArea(empty, this);
    emptyArea->setShrinkableTo(24);
    emptyPanel_ = emptyArea;
    column->addWidget(emptyPanel_, 1);

    errorLabel_ = SheetStyle::label(QString(), 11, QFont::Normal, this);
    SheetStyle::setColour(errorLabel_, SheetStyle::failure());
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(errorLabel_);
    column->addWidget(SheetStyle::divider(this));

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    stop_ = SheetStyle::button(QStringLiteral("Stop Scan"), this);
    stop_->setAccessibleName(stop_->text());
    connect(stop_, &QPushButton::clicked, state_, &SpaceOverviewState::stop);
    footer->addWidget(stop_);
    footer_ = SheetStyle::namedLabel(QString(), 11, QFont::Normal, Colour::secondaryInk, this);
    footer->addWidget(footer_);
    footerSpinner_ = new QProgressBar(this);
    SheetStyle::makeBusyBar(footerSpinner_, {48, 8}, QStringLiteral("Preparing review"));
    footer->addWidget(footerSpinner_);
    footer->addStretch(1);
    close_ = SheetStyle::button(QStringLiteral("Close"), this);
    close_->setAccessibleName(close_->text());
    connect(close_, &QPushButton::clicked, state_, &SpaceOverviewState::close);
    footer->addWidget(close_);
    review_ = SheetStyle::reviewButton(QStringLiteral("Review for Trash…"), this);
    connect(review_, &QPushButton::clicked, state_, &SpaceOverviewState::review);
    footer->addWidget(review_);
    column->addLayout(footer);
}

void SpaceOverviewView::fillScopeMenu()
{
    scopeMenu_->clear();
    QPointer<SpaceOverviewState> state(state_);
    scopeMenu_->addAction(QStringLiteral("Current Folder"), state_, &SpaceOverviewState::chooseCurrentFolder);
    scopeMenu_->addAction(QStringLiteral("Downloads"), state_, &SpaceOverviewState::chooseDownloads);
    scopeMenu_->addAction(QStringLiteral("Choose Folder…"), state_, &SpaceOverviewState::chooseFolder);
    scopeMenu_->addSeparator();
    QMenu* caches = scopeMenu_->addMenu(QStringLiteral("Developer Caches"));
    const std::vector<DeveloperCacheLocation> locations = state_->developerCaches();
    std::vector<QPointer<QAction>> items;
    for (const DeveloperCacheLocation& location : locations) {
        QAction* item = caches->addAction(location.name);
        // Enabled once its folder is found, off the main thread: home may be on a network mount.
        item->setEnabled(false);
        items.emplace_back(item);
        const QUrl url = location.url;
        connect(item, &QAction::triggered, state_, [state, url] {
            if (state)
                state->choose(url, true);
        });
    }
    whenFinished(runDetached([locations] { return SpaceOverviewState::present(locations); }), caches,
                 [items](const std::vector<bool>& present) {
                     for (size_t i = 0; i < items.size() && i < present.size(); ++i)
                         if (items[i])
                             items[i]->setEnabled(present[i]);
                 });
}

void SpaceOverviewView::escape() { state_->close(); }

void SpaceOverviewView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && scopeIcon_) {
        // The symbol is drawn in the appearance's colour: draw it again.
        scopeIcon_->setAccessibleName(QString());
        showState();
    }
}

// --- State to widgets ---

void SpaceOverviewView::showState()
{
    const SpaceOverviewState& s = *state_;
    const bool busy = s.scanning() || s.preparing();
    const QString icon = s.cacheMode() ? QStringLiteral("hammer") : QStringLiteral("folder");
    if (scopeIcon_->accessibleName() != SymbolImages::description(icon)) {
        scopeIcon_->setPixmap(SheetStyle::symbol(icon, 22, SheetStyle::colour(Colour::accentText, this)));
        scopeIcon_->setAccessibleName(SymbolImages::description(icon));
    }
    SheetStyle::setNamedText(scopeName_, lastComponent(s.root()));
    scopePath_->setText(urlPath(s.root()));
    scopePath_->setToolTip(plainToolTip(urlPath(s.root())));
    scopePath_->setAccessibleName(urlPath(s.root()));
    scopeButton_->setEnabled(!busy);
    scanButton_->setText(s.result() ? QStringLiteral("Look Again") : QStringLiteral("Scan Folder"));
    scanButton_->setAccessibleName(scanButton_->text());
    scanButton_->setEnabled(!busy);

    const QString capacity = s.volumeTotal() < 1 ? SpaceVolumeSummary::unavailableText
                                                 : formattedByteCount(s.volumeAvailable())
                                                       + QStringLiteral(" available on this volume");
    const QString found = s.result() ? countText(qint64(s.result()->candidates.size()), QStringLiteral("suggestion"),
                                                 QStringLiteral("suggestions"))
                                           + QStringLiteral(" · ")
                                           + formattedByteCount(s.resultBytes())
                                           + QStringLiteral(" logical size to review")
                                     : SpaceVolumeSummary::noResultText;
    summary_->show(s.ringFraction(), capacity, found);

    progressPanel_->setVisible(s.scanning());
    resultsPanel_->setVisible(!s.scanning() && s.result());
    emptyPanel_->setVisible(!s.scanning() && !s.result());
    if (s.result()) {
        QString counts = QString::number(s.result()->scannedCount) + QStringLiteral(" checked · ")
                         + QString::number(s.result()->skippedCount) + QStringLiteral(" skipped");
        if (s.result()->truncated)
            counts += QStringLiteral(" · limited scan");
        SheetStyle::setNamedText(counts_, counts);
    }
    const int picked = s.category() ? categoryPicker_->findData(s.category()->rawValue()) : 0;
    if (categoryPicker_->currentIndex() != picked)
        categoryPicker_->setCurrentIndex(picked);

    errorLabel_->setVisible(s.error().has_value());
    SheetStyle::setNamedText(errorLabel_, s.error().value_or(QString()));

    stop_->setVisible(s.scanning());
    footer_->setVisible(!s.scanning() && !s.selected().isEmpty());
    SheetStyle::setNamedText(footer_, s.footerText());
    footerSpinner_->setVisible(s.preparing());
    close_->setEnabled(!s.preparing());
    review_->setEnabled(!s.selected().isEmpty() && !busy);
}

int SpaceOverviewView::rowCount() const
{
    if (!state_->result())
        return 0;
    int count = int(state_->candidates().size());
    if (state_->candidates().empty())
        ++count;
    if (!state_->result()->issues.empty())
        ++count;
    return count;
}

int SpaceOverviewView::estimatedHeight(int index) const
{
    if (size_t(index) < state_->candidates().size())
        return rowHeight_;
    return 120;
}

void SpaceOverviewView::reloadList() { list_->reload(); }

void SpaceOverviewView::refreshRow(const QString& id)
{
    if (SpaceCandidateRow* shown = row(id))
        shown->sync(reduceMotion_);
}

SpaceCandidateRow* SpaceOverviewView::row(const QString& id) const
{
    for (const auto& [index, widget] : list_->visibleRows())
        if (auto* candidate = qobject_cast<SpaceCandidateRow*>(widget); candidate && candidate->id() == id)
            return candidate;
    return nullptr;
}

QWidget* SpaceOverviewView::makeRow(int index, QWidget* parent)
{
    const auto& shown = state_->candidates();
    if (size_t(index) < shown.size()) {
        const SpaceReviewCandidate& candidate = *shown[size_t(index)];
        auto* row = new SpaceCandidateRow(candidate, state_, parent);
        const FileEntry entry = candidate.entry;
        QPointer<AppModel> app = app_;
        connect(row->previewButton(), &QToolButton::clicked, row, [app, entry] {
            if (app && app->context()->preview)
                app->context()->preview->show({entry}, std::nullopt);
        });
        row->sync(true);
        return row;
    }
    const int extra = index - int(shown.size());
    if (shown.empty() && extra == 0) {
        auto* panel = new QWidget(parent);
        auto* lines = new QVBoxLayout(panel);
        lines->setContentsMargins(10, 16, 10, 16);
        lines->setSpacing(6);
        lines->addWidget(SheetStyle::symbolLabel(QStringLiteral("checkmark.circle"), 28, Colour::secondaryInk, panel), 0,
                         Qt::AlignHCenter);
        lines->addWidget(SheetStyle::namedLabel(nothingTitle, 14, QFont::DemiBold, Colour::ink, panel), 0, Qt::AlignHCenter);
        QLabel* text = SheetStyle::namedLabel(nothingText, 11, QFont::Normal, Colour::secondaryInk, panel);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignHCenter);
        lines->addWidget(text);
        return panel;
    }
    // The issues group: closed at first, opened in place.
    const std::vector<ScanIssue>& issues = state_->result()->issues;
    auto* group = new QWidget(parent);
    auto* lines = new QVBoxLayout(group);
    lines->setContentsMargins(10, 10, 10, 10);
    lines->setSpacing(4);
    QToolButton* toggle = SheetStyle::disclosureButton(
        countText(qint64(issues.size()), QStringLiteral("folder"), QStringLiteral("folders"))
            + QStringLiteral(" couldn’t be fully reviewed"),
        issuesOpen_, group);
    toggle->setFont(SheetStyle::font(11));
    lines->addWidget(toggle);
    if (issuesOpen_)
        for (const ScanIssue& issue : issues) {
            QLabel* line = SheetStyle::namedLabel(urlPath(issue.url) + QStringLiteral(": ") + issue.message, 11, QFont::Normal,
                                 Colour::secondaryInk, group);
            line->setWordWrap(true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(line);
        }
    connect(toggle, &QToolButton::toggled, this, [this](bool open) {
        issuesOpen_ = open;
        // The key names the open state, so the row is made again at its new height.
        QMetaObject::invokeMethod(this, [this] { list_->reload(); }, Qt::QueuedConnection);
    });
    return group;
}

} // namespace dozi
