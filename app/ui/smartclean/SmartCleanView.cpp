#include "ui/smartclean/SmartCleanView.h"

#include "common/ByteCount.h"
#include "common/FileUrl.h"
#include "platform/FileManagerReveal.h"
#include "platform/QtFolderChooser.h"
#include "presentation/FolderAppearance.h"
#include "smartreview/FinderTrashController.h"
#include "smartreview/SmartReviewService.h"
#include "state/window/AppModel.h"
#include "state/tools/SmartCleanState.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/presentation/DoziInteractiveStyle.h"
#include "ui/presentation/FilePreview.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/theme/DoziTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

// A rounded panel in one of the theme's colours, with an optional border.
class Panel : public QWidget {
public:
    Panel(Colour fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}
    void setFill(Colour fill)
    {
        if (fill != fill_) {
            fill_ = fill;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(shape, SheetStyle::colour(fill_, this));
    }

private:
    Colour fill_;
    double radius_;
};

QLabel* named(const QString& value, double pixels, QFont::Weight weight, Colour role, QWidget* parent)
{
    return SheetStyle::namedLabel(value, pixels, weight, role, parent);
}

QLabel* wrapped(const QString& value, double pixels, QFont::Weight weight, Colour role, QWidget* parent)
{
    QLabel* label = named(value, pixels, weight, role, parent);
    label->setWordWrap(true);
    return label;
}

ElidedLabel* pathLabel(const QString& path, double pixels, QWidget* parent)
{
    auto* label = new ElidedLabel(path, parent);
    label->setFont(SheetStyle::monospaceFont(pixels));
    label->setElideMode(Qt::ElideMiddle);
    label->setColor(DoziTheme::secondaryInk());
    label->setToolTip(plainToolTip(path));
    label->setAccessibleName(path);
    return label;
}

QToolButton* symbolButton(const QString& symbol, const QString& help, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(SheetStyle::symbol(symbol, 16, SheetStyle::colour(Colour::accentText, parent))));
    button->setToolTip(plainToolTip(help));
    button->setAccessibleName(name);
    return button;
}

QWidget* spaced(QWidget* row, int top, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, top, 0, 0);
    layout->setSpacing(0);
    row->setParent(box);
    layout->addWidget(row);
    return box;
}

QString sizeText(const SmartReviewCandidate& candidate)
{
    return candidate.sizeIsComplete ? formattedByteCount(candidate.logicalBytes) : QStringLiteral("Not measured");
}

// One candidate: its toggle, preview, name, size, path, reason and proof, and the two
// outward buttons.
class CandidateRow : public Panel {
public:
    CandidateRow(const SmartReviewCandidate& candidate, bool canSelect, SmartCleanView* view, QWidget* parent)
        : Panel(Colour::cardElevated, 10, parent), candidate(candidate), canSelect(canSelect)
    {
        SmartCleanState* state = view->state();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        row->setAlignment(Qt::AlignTop);
        toggle = new QCheckBox(this);
        toggle->setAccessibleName(QStringLiteral("Select ") + candidate.entry.name);
        const QString id = candidate.id();
        QPointer<SmartCleanState> guard(state);
        // Whatever flips the box (mouse, Space, an accessibility action) asks the model; the
        // box then shows what the model holds, which may refuse.
        connect(toggle, &QCheckBox::toggled, this, [guard, id, box = QPointer<QCheckBox>(toggle)](bool on) {
            if (!guard)
                return;
            guard->setSelected(id, on);
            if (!guard || !box)
                return;
            const QSignalBlocker blocker(box);
            box->setChecked(guard->selected().count(id) > 0);
        });
        auto* toggleBox = new QVBoxLayout;
        toggleBox->setContentsMargins(0, 9, 0, 0);
        toggleBox->addWidget(toggle);
        toggleBox->addStretch(1);
        row->addLayout(toggleBox);
        auto* preview = new QWidget(this);
        preview->setFixedSize(42, 42);
        auto* tile = new FilePreview(candidate.entry, 38, preview);
        tile->move(2, 2);
        row->addWidget(preview, 0, Qt::AlignTop);

        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* title = new QHBoxLayout;
        title->addWidget(named(candidate.entry.name, 12, QFont::Medium, Colour::ink, this), 1);
        QLabel* size = named(sizeText(candidate), 11, QFont::Normal, Colour::ink, this);
        title->addWidget(size);
        column->addLayout(title);
        column->addWidget(pathLabel(urlPath(candidate.entry.url()), 9, this));
        QLabel* reason = wrapped(candidate.reason, 10, QFont::Normal, Colour::secondaryInk, this);
        column->addWidget(reason);
        column->addWidget(named(SmartCleanState::proofLabel(candidate.proof), 9, QFont::Medium, Colour::accentText, this));
        if (state->duplicateGroup(candidate) && state->category() != SmartReviewCategory::duplicates) {
            auto* keeperRow = new QHBoxLayout;
            keeperRow->setSpacing(7);
            keeper = named(state->keeperStatus(candidate), 9, QFont::Normal, Colour::secondaryInk, this);
            keeperRow->addWidget(keeper);
            auto* choose = new QPushButton(QStringLiteral("Choose Keeper"), this);
            choose->setFlat(true);
            choose->setFont(SheetStyle::font(9, QFont::Medium));
            SheetStyle::setColour(choose, Colour::accentText);
            choose->setAccessibleName(choose->text());
            choose->setCursor(Qt::PointingHandCursor);
            connect(choose, &QPushButton::clicked, this, [guard] {
                if (guard)
                    guard->setCategory(SmartReviewCategory::duplicates);
            });
            keeperRow->addWidget(choose);
            keeperRow->addStretch(1);
            column->addLayout(keeperRow);
        }
        row->addLayout(column, 1);

        QPointer<SmartCleanView> owner(view);
        const FileEntry entry = candidate.entry;
        QToolButton* look = symbolButton(QStringLiteral("eye"), QStringLiteral("Preview"),
                                         QStringLiteral("Preview ") + entry.name, this);
        connect(look, &QToolButton::clicked, this, [guard, entry] {
            if (guard && guard->app() && guard->app()->context()->preview)
                guard->app()->context()->preview->show({entry}, std::nullopt);
        });
        row->addWidget(look, 0, Qt::AlignTop);
        QToolButton* show = symbolButton(QStringLiteral("arrow.up.forward.square"), QStringLiteral("Reveal exact path"),
                                         QStringLiteral("Reveal ") + entry.name, this);
        connect(show, &QToolButton::clicked, this, [owner, entry] {
            if (owner && owner->reveal)
                owner->reveal(entry.url());
        });
        row->addWidget(show, 0, Qt::AlignTop);
    }

    void refresh(const SmartCleanState& state)
    {
        const bool on = state.selected().count(candidate.id()) > 0;
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
        toggle->setEnabled(state.toggleEnabled(candidate, canSelect));
        setFill(on ? Colour::selection : Colour::cardElevated);
        if (keeper)
            SheetStyle::setNamedText(keeper, state.keeperStatus(candidate));
    }

    SmartReviewCandidate candidate;
    bool canSelect;
    QCheckBox* toggle = nullptr;
    QLabel* keeper = nullptr;
};

// One duplicate group: its header, the keeper picker, the note and its members' rows.
class GroupPanel : public Panel {
public:
    GroupPanel(const DuplicateGroup& group, SmartCleanView* view, QWidget* parent)
        : Panel(Colour::card, 11, parent), groupID(group.id()), group(group)
    {
        SmartCleanState* state = view->state();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(13, 13, 13, 13);
        column->setSpacing(10);
        column->addWidget(named(QString::number(group.entries.size()) + QStringLiteral(" matching files · ")
                                   + formattedByteCount(group.size) + QStringLiteral(" each"),
                               12, QFont::DemiBold, Colour::ink, this));
        auto* pickerRow = new QHBoxLayout;
        pickerRow->setSpacing(8);
        pickerRow->addWidget(named(QStringLiteral("Keep this copy"), 11, QFont::Normal, Colour::ink, this));
        picker = new QComboBox(this);
        picker->setFont(SheetStyle::font(11));
        picker->setAccessibleName(QStringLiteral("Keep this copy"));
        picker->addItem(QStringLiteral("Choose a copy to retain"), QString());
        for (const FileEntry& entry : group.entries)
            picker->addItem(urlPath(entry.url()), entry.id());
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setMinimumContentsLength(40);
        QPointer<SmartCleanState> guard(state);
        const QString id = groupID;
        connect(picker, &QComboBox::activated, this, [this, guard, id](int index) {
            if (guard)
                guard->chooseKeeper(id, picker->itemData(index).toString());
        });
        pickerRow->addWidget(picker, 1);
        column->addLayout(pickerRow);
        column->addWidget(wrapped(QStringLiteral("The retained file and selected copies are verified again before the "
                                                 "Trash operation. Choosing a keeper does not select other copies."),
                                  10, QFont::Normal, Colour::secondaryInk, this));
        for (const SmartReviewCandidate& member : state->members(group)) {
            auto* row = new CandidateRow(member, state->groupAllows(group, member), view, this);
            rows.push_back(row);
            column->addWidget(row);
        }
    }

    void refresh(const SmartCleanState& state)
    {
        const QString kept = state.keeper(groupID);
        const QSignalBlocker blocker(picker);
        const int index = picker->findData(kept);
        picker->setCurrentIndex(index < 0 ? 0 : index);
        for (CandidateRow* row : rows) {
            row->canSelect = state.groupAllows(group, row->candidate);
            row->refresh(state);
        }
    }

    QString groupID;
    DuplicateGroup group;
    QComboBox* picker = nullptr;
    std::vector<CandidateRow*> rows;
};

// A category card: symbol, title, count and availability, description.
class CategoryCard : public DoziInteractiveStyle {
public:
    CategoryCard(SmartReviewCategory category, QWidget* parent) : DoziInteractiveStyle(parent), category(category)
    {
        setMinimumHeight(85);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(11);
        row->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        symbol = new QLabel(this);
        symbol->setFixedSize(25, 29);
        symbol->setAlignment(Qt::AlignCenter);
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(5);
        title = named(category.title(), 12, QFont::DemiBold, Colour::ink, this);
        column->addWidget(title);
        count = named(QString(), 10, QFont::Normal, Colour::secondaryInk, this);
        column->addWidget(count);
        detail = wrapped(QString(), 9, QFont::Normal, Colour::secondaryInk, this);
        // Two lines at most in the 25-point frame: no third line shows cut.
        detail->setFixedHeight(std::min(25, 2 * QFontMetrics(detail->font()).lineSpacing()));
        detail->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        column->addWidget(detail);
        row->addLayout(column, 1);
        setAccessibleName(category.title());
        for (QLabel* label : findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void refresh(const SmartCleanState& state)
    {
        focused = state.category() == category;
        const QColor tint = SheetStyle::colour(Colour::accentText, this);
        if (tint != symbolTint) {
            symbolTint = tint;
            symbol->setPixmap(SheetStyle::symbol(category.symbol(), 19, tint));
        }
        const SmartReviewSection* section = nullptr;
        if (state.result())
            for (const SmartReviewSection& candidate : state.result()->sections)
                if (candidate.category == category) {
                    section = &candidate;
                    break;
                }
        if (section) {
            SheetStyle::setNamedText(count, QString::number(section->candidates.size()) + QStringLiteral(" candidates · ")
                                                + SmartCleanState::availabilityLabel(section->availability));
            detail->setText(section->summary);
            setToolTip(plainToolTip(section->summary));
        } else {
            SheetStyle::setNamedText(count, QStringLiteral("Not scanned"));
            detail->setText(QStringLiteral("Scan the selected scope to review this category."));
            setToolTip(plainToolTip(category.title()));
        }
        update();
    }

    SmartReviewCategory category;
    bool focused = false;
    QColor symbolTint;
    QLabel* symbol;
    QLabel* title;
    QLabel* count;
    QLabel* detail;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath shape;
            shape.addRoundedRect(box, 11, 11);
            painter.fillPath(shape, SheetStyle::colour(focused ? Colour::selection : Colour::card, this));
            QColor edge = SheetStyle::colour(focused ? Colour::accent : Colour::border, this);
            if (!focused)
                edge.setAlphaF(0.6f);
            painter.setPen(QPen(edge, 0.75));
            painter.drawPath(shape);
        }
        DoziInteractiveStyle::paintEvent(event);
    }
};

// The summary panel and the nine cards.
class Overview : public QWidget {
public:
    Overview(SmartCleanView* view, QWidget* parent) : QWidget(parent)
    {
        SmartCleanState* state = view->state();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(18);
        auto* summary = new Panel(Colour::cardElevated, 12, this);
        auto* row = new QHBoxLayout(summary);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(16);
        symbol = new QLabel(summary);
        symbol->setFixedSize(44, 32);
        symbol->setAlignment(Qt::AlignCenter);
        row->addWidget(symbol);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(5);
        auto* first = new QHBoxLayout;
        first->setSpacing(8);
        busy = new QProgressBar(summary);
        SheetStyle::makeBusyBar(busy, {32, 8}, QStringLiteral("Scanning"));
        first->addWidget(busy);
        headline = named(QString(), 14, QFont::DemiBold, Colour::ink, summary);
        first->addWidget(headline, 1);
        lines->addLayout(first);
        note = wrapped(QString(), 11, QFont::Normal, Colour::secondaryInk, summary);
        lines->addWidget(note);
        row->addLayout(lines, 1);
        column->addWidget(summary);

        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(10);
        int index = 0;
        QPointer<SmartCleanState> guard(state);
        for (SmartReviewCategory category : SmartReviewCategory::allCases()) {
            auto* card = new CategoryCard(category, this);
            connect(card, &QAbstractButton::clicked, this, [guard, category] {
                if (guard)
                    guard->chooseCard(category);
            });
            cards.push_back(card);
            grid->addWidget(card, index / 3, index % 3);
            ++index;
        }
        for (int c = 0; c < 3; ++c)
            grid->setColumnStretch(c, 1);
        column->addLayout(grid);
        column->addWidget(SheetStyle::divider(this));
    }

    void refresh(const SmartCleanState& state)
    {
        const QString name = state.scanning() ? QStringLiteral("magnifyingglass") : QStringLiteral("checklist");
        const QColor tint = SheetStyle::colour(Colour::accentText, this);
        if (name != symbolName || tint != symbolTint) {
            symbolName = name;
            symbolTint = tint;
            symbol->setPixmap(SheetStyle::symbol(name, 28, tint));
        }
        busy->setVisible(state.scanning());
        if (state.scanning())
            SheetStyle::setNamedText(headline, QStringLiteral("Inspecting the chosen scope…"));
        else if (state.result())
            SheetStyle::setNamedText(headline, QString::number(state.result()->scannedCount)
                                                   + QStringLiteral(" entries inspected · ")
                                                   + formattedByteCount(state.result()->hashedBytes)
                                                   + QStringLiteral(" compared"));
        else
            SheetStyle::setNamedText(headline, QStringLiteral("A scoped review, ready when you are"));
        SheetStyle::setNamedText(
            note, state.result() && state.result()->truncated
                      ? QStringLiteral("Partial review: a scan or hashing limit was reached. Every category reports its "
                                       "coverage below.")
                      : QStringLiteral("Nothing is preselected. Logical sizes are not guaranteed space savings; file "
                                       "system sharing and Trash affect recovered space."));
        for (CategoryCard* card : cards)
            card->refresh(state);
    }

    QLabel* symbol;
    QString symbolName;
    QColor symbolTint;
    QProgressBar* busy;
    QLabel* headline;
    QLabel* note;
    std::vector<CategoryCard*> cards;
};

// The focused category's heading and description.
class ContentsHeader : public QWidget {
public:
    ContentsHeader(const SmartCleanState& state, QWidget* parent) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* row = new QHBoxLayout;
        row->addWidget(named(state.category().title(), 16, QFont::DemiBold, Colour::ink, this));
        row->addStretch(1);
        const SmartReviewSection* section = state.section();
        if (section)
            row->addWidget(named(SmartCleanState::availabilityLabel(section->availability), 10, QFont::Normal,
                                Colour::secondaryInk, this));
        column->addLayout(row);
        if (!section) {
            QLabel* none = wrapped(QStringLiteral("Choose a folder and start a scan. All nine reviews remain inspectable, "
                                                  "including categories that need an explicitly selected location."),
                                   12, QFont::Normal, Colour::secondaryInk, this);
            none->setContentsMargins(0, 18, 0, 18);
            column->addWidget(none);
            return;
        }
        QLabel* summary = wrapped(section->summary, 11, QFont::Normal, Colour::secondaryInk, this);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(summary);
    }
};

} // namespace

SmartCleanView::SmartCleanView(AppModel* app, QWidget* parent)
    : SmartCleanView(app, new SmartCleanState(app, &FinderTrashController::shared()), parent)
{
}

SmartCleanView::SmartCleanView(AppModel* app, SmartCleanState* state, QWidget* parent)
    : QWidget(parent), app_(app), state_(state)
{
    state_->setParent(this);
    setAccessibleName(QStringLiteral("Smart Clean"));
    setWindowTitle(QStringLiteral("Smart Clean"));
    setFixedSize(940, 780);
    reveal = [](const QUrl& item) { FileManagerReveal::reveal(item); };
    chooseFolders = [this](const QString& title, const QString& message, bool multiple,
                           std::function<void(std::vector<QUrl>)> done) {
        QtFolderChooser::Request request;
        request.title = title;
        request.message = message;
        request.multiple = multiple;
        request.startFolder = QDir::homePath();
        request.parent = window();
        QtFolderChooser::open(request, std::move(done));
    };
    build();
    connect(state_, &SmartCleanState::changed, this, &SmartCleanView::showState);
    connect(state_, &SmartCleanState::resultChanged, this, &SmartCleanView::reloadRows);
    // A change of the selection comes with `changed`, which brings the rows up to date.
    showState();
}

bool SmartCleanView::cancelActionEnabled() const { return !state_->closeBlocked(); }

void SmartCleanView::performCancelAction() { state_->close(); }

void SmartCleanView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!restored_) {
        restored_ = true;
        state_->restoreFinderHandoff();
    }
}

void SmartCleanView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && results_)
        refreshRows();
}

// --- Frame ---

void SmartCleanView::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(16);
    column->addWidget(buildHeading());
    column->addWidget(buildScope());

    results_ = new LazyRowList(this);
    results_->setAccessibleName(QStringLiteral("Smart Clean results"));
    results_->setFrameShape(QFrame::NoFrame);
    results_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    results_->setSpacing(0);
    results_->setSource(LazyRowList::Source{
        [this] { return rowCount(); },
        [this](int index) { return rowKey(index); },
        [this](int index, int) { return estimatedHeight(index); },
        [this](int index, QWidget* parent) { return makeRow(index, parent); },
        [this](int index, QWidget* row) { updateRow(index, row); },
        {},
    });
    column->addWidget(results_, 1);

    error_ = SheetStyle::label(QString(), 11, QFont::Normal, this);
    SheetStyle::setColour(error_, SheetStyle::failure());
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(error_);
    column->addWidget(buildTrashPanel());
    column->addWidget(SheetStyle::divider(this));
    column->addLayout(buildFooter());
}

QWidget* SmartCleanView::buildHeading()
{
    auto* heading = new QWidget(this);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->setAlignment(Qt::AlignTop);
    auto* artwork = new FolderArtwork(FileKind::folder, FolderAppearance(QStringLiteral("teal"), QStringLiteral("sparkles"),
                                                                         std::nullopt),
                                      58, nullptr, heading);
    row->addWidget(artwork, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    QLabel* title = named(QStringLiteral("Smart Clean"), 26, QFont::DemiBold, Colour::ink, heading);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title->setFont(titleFont);
    lines->addWidget(title);
    lines->addWidget(named(QStringLiteral("Nine focused reviews. You decide what stays and what goes to Trash."), 12,
                          QFont::Normal, Colour::secondaryInk, heading));
    lines->addStretch(1);
    row->addLayout(lines, 1);
    scan_ = SheetStyle::primaryButton(QStringLiteral("Scan Folder"), heading);
    scan_->setDefault(false);
    scan_->setAutoDefault(false);
    connect(scan_, &QPushButton::clicked, state_, &SmartCleanState::scan);
    row->addWidget(scan_, 0, Qt::AlignTop);
    return heading;
}

QWidget* SmartCleanView::buildScope()
{
    auto* panel = new Panel(Colour::card, 11, this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(SheetStyle::symbolLabel(QStringLiteral("folder"), 16, Colour::accentText, panel));
    rootPath_ = pathLabel(QString(), 11, panel);
    rootPath_->setColor(DoziTheme::ink());
    row->addWidget(rootPath_, 1);
    chooseRoot_ = SheetStyle::button(QStringLiteral("Choose Folder…"), panel);
    chooseRoot_->setAccessibleName(chooseRoot_->text());
    connect(chooseRoot_, &QPushButton::clicked, this, &SmartCleanView::chooseRoot);
    row->addWidget(chooseRoot_);
    locationsToggle_ = SheetStyle::button(QStringLiteral("Included Locations"), panel);
    locationsToggle_->setIcon(QIcon(SheetStyle::symbol(QStringLiteral("slider.horizontal.3"), 14,
                                                       SheetStyle::colour(Colour::ink, panel))));
    locationsToggle_->setAccessibleName(locationsToggle_->text());
    connect(locationsToggle_, &QPushButton::clicked, this,
            [this] { state_->setScopeExpanded(!state_->scopeExpanded()); });
    row->addWidget(locationsToggle_);
    column->addLayout(row);

    locationsPanel_ = new QWidget(panel);
    auto* lines = new QVBoxLayout(locationsPanel_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(10);
    auto* boxes = new QHBoxLayout;
    duplicatesBox_ = new QCheckBox(QStringLiteral("Exact duplicates"), locationsPanel_);
    downloadsBox_ = new QCheckBox(QStringLiteral("Review as Downloads"), locationsPanel_);
    for (QCheckBox* box : {duplicatesBox_, downloadsBox_}) {
        box->setFont(SheetStyle::font(11));
        box->setAccessibleName(box->text());
        boxes->addWidget(box);
    }
    boxes->addStretch(1);
    connect(duplicatesBox_, &QCheckBox::toggled, state_, &SmartCleanState::setIncludeDuplicates);
    connect(downloadsBox_, &QCheckBox::toggled, state_, &SmartCleanState::setDownloads);
    lines->addLayout(boxes);

    auto* menus = new QHBoxLayout;
    menus->setSpacing(12);
    const std::pair<QString, SmartReviewCategory> rows[] = {
        {QStringLiteral("Developer Caches"), SmartReviewCategory::developerCaches},
        {QStringLiteral("Applications"), SmartReviewCategory::unusedApplications},
        {QStringLiteral("Downloaded Mail Copies"), SmartReviewCategory::mailAttachmentCopies},
        {QStringLiteral("App Leftovers"), SmartReviewCategory::appLeftovers},
    };
    for (const auto& [title, category] : rows) {
        auto* button = new QToolButton(locationsPanel_);
        button->setText(title);
        button->setAccessibleName(title);
        button->setFont(SheetStyle::font(11));
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto* menu = new QMenu(button);
        const SmartReviewCategory menuCategory = category;
        // Built each time it opens: the known locations and their check marks as they are now.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, menuCategory] {
            menu->clear();
            for (const SmartReviewLocation& location : SmartReviewService::locations(state_->home())) {
                if (location.category != menuCategory)
                    continue;
                QAction* item = menu->addAction(location.name);
                item->setObjectName(location.id());
                item->setCheckable(true);
                item->setChecked(state_->containsLocation(location.url, menuCategory));
                const QUrl url = location.url;
                connect(item, &QAction::toggled, this,
                        [this, url, menuCategory](bool on) { state_->setLocation(url, menuCategory, on); });
            }
            if (menuCategory != SmartReviewCategory::developerCaches) {
                menu->addSeparator();
                menu->addAction(QStringLiteral("Choose Exact Folder…"), this,
                                [this, menuCategory] { chooseAdditional(int(menuCategory)); });
            }
        });
        button->setMenu(menu);
        menus_.push_back(button);
        menus->addWidget(button);
    }
    menus->addStretch(1);
    lines->addLayout(menus);
    locationRows_ = new QVBoxLayout;
    locationRows_->setSpacing(4);
    lines->addLayout(locationRows_);
    lines->addWidget(wrapped(QStringLiteral("Extra locations are opt-in and checked against supported paths. Mail "
                                            "originals, active projects, private containers and unknown caches are not "
                                            "treated as disposable."),
                             10, QFont::Normal, Colour::secondaryInk, locationsPanel_));
    column->addWidget(locationsPanel_);
    return panel;
}

QWidget* SmartCleanView::buildTrashPanel()
{
    auto* panel = new Panel(Colour::card, 10, this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(8);

    trashRow_ = new QWidget(panel);
    auto* row = new QHBoxLayout(trashRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(SheetStyle::symbolLabel(QStringLiteral("trash"), 18, Colour::secondaryInk, trashRow_));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(named(QStringLiteral("Trash"), 12, QFont::DemiBold, Colour::ink, trashRow_));
    lines->addWidget(named(QStringLiteral("Emptying affects everything in the Trash, permanently. Dozi Undo cannot "
                                         "restore emptied items."),
                          10, QFont::Normal, Colour::secondaryInk, trashRow_));
    row->addLayout(lines, 1);
    pauseMark_ = SheetStyle::symbolLabel(QStringLiteral("pause.circle"), 16, Colour::accentText, trashRow_);
    pauseMark_->setToolTip(QStringLiteral("File operations paused until they are released"));
    pauseMark_->setAccessibleName(pauseMark_->toolTip());
    row->addWidget(pauseMark_);
    trashBusy_ = new QProgressBar(trashRow_);
    SheetStyle::makeBusyBar(trashBusy_, {32, 8}, QStringLiteral("Working"));
    row->addWidget(trashBusy_);
    openTrash_ = SheetStyle::button(QStringLiteral("Open Trash"), trashRow_);
    openTrash_->setAccessibleName(openTrash_->text());
    connect(openTrash_, &QPushButton::clicked, state_, &SmartCleanState::openTrash);
    row->addWidget(openTrash_);
    emptyTrash_ = SheetStyle::button(QStringLiteral("Empty Trash…"), trashRow_);
    emptyTrash_->setAccessibleName(emptyTrash_->text());
    emptyTrash_->setToolTip(QStringLiteral("Permanently empties the Trash only after a separate confirmation. "
                                           "Not limited to review selections."));
    connect(emptyTrash_, &QPushButton::clicked, state_, &SmartCleanState::emptyTrash);
    row->addWidget(emptyTrash_);
    column->addWidget(trashRow_);

    awaitingRow_ = new QWidget(panel);
    auto* awaiting = new QHBoxLayout(awaitingRow_);
    awaiting->setContentsMargins(0, 0, 0, 0);
    awaiting->addWidget(named(QStringLiteral("Queued file operations are paused. Releasing them never runs Empty Trash "
                                            "again."),
                             10, QFont::Normal, Colour::secondaryInk, awaitingRow_),
                        1);
    finished_ = SheetStyle::button(QStringLiteral("Release Operations…"), awaitingRow_);
    finished_->setAccessibleName(finished_->text());
    connect(finished_, &QPushButton::clicked, state_, &SmartCleanState::acknowledgeFinished);
    awaiting->addWidget(finished_);
    column->addWidget(awaitingRow_);

    trashMessage_ = SheetStyle::label(QString(), 10, QFont::Normal, Colour::secondaryInk, panel);
    trashMessage_->setWordWrap(true);
    trashMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(trashMessage_);
    automation_ = SheetStyle::button(QStringLiteral("Open system settings…"), panel);
    automation_->setFont(SheetStyle::font(10));
    automation_->setAccessibleName(automation_->text());
    connect(automation_, &QPushButton::clicked, this, [this] {
        if (state_->finderTrash())
            state_->finderTrash()->openAutomationSettings();
    });
    column->addWidget(automation_, 0, Qt::AlignLeft);
    return panel;
}

QLayout* SmartCleanView::buildFooter()
{
    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    stop_ = SheetStyle::button(QStringLiteral("Stop Scan"), this);
    stop_->setAccessibleName(stop_->text());
    connect(stop_, &QPushButton::clicked, state_, &SmartCleanState::stopScan);
    footer->addWidget(stop_);
    preparing_ = SheetStyle::busyLine(QStringLiteral("Revalidating the selected files…"), {32, 8},
                                      QStringLiteral("Revalidating"), Colour::secondaryInk, this);
    footer->addWidget(preparing_);
    selection_ = named(QString(), 11, QFont::Normal, Colour::secondaryInk, this);
    footer->addWidget(selection_);
    footer->addStretch(1);
    close_ = SheetStyle::button(QStringLiteral("Close"), this);
    close_->setAccessibleName(close_->text());
    connect(close_, &QPushButton::clicked, state_, &SmartCleanState::close);
    footer->addWidget(close_);
    review_ = SheetStyle::reviewButton(QStringLiteral("Review Selected for Trash…"), this);
    connect(review_, &QPushButton::clicked, state_, &SmartCleanState::review);
    footer->addWidget(review_);
    return footer;
}

// --- State ---

void SmartCleanView::showState()
{
    const SmartCleanState& s = *state_;
    const bool busy = s.scanning() || s.preparing();
    scan_->setText(s.scanning() ? QStringLiteral("Scanning…")
                   : s.result() ? QStringLiteral("Scan Again")
                                : QStringLiteral("Scan Folder"));
    scan_->setAccessibleName(scan_->text());
    scan_->setEnabled(!busy);

    rootPath_->setText(urlPath(s.root()));
    rootPath_->setToolTip(plainToolTip(urlPath(s.root())));
    rootPath_->setAccessibleName(urlPath(s.root()));
    chooseRoot_->setEnabled(!busy);
    locationsToggle_->setEnabled(!busy);
    locationsPanel_->setVisible(s.scopeExpanded());
    locationsPanel_->setEnabled(!busy);
    {
        const QSignalBlocker one(duplicatesBox_);
        const QSignalBlocker two(downloadsBox_);
        duplicatesBox_->setChecked(s.includeDuplicates());
        downloadsBox_->setChecked(s.downloads());
    }
    showLocations();

    error_->setVisible(s.error().has_value());
    SheetStyle::setNamedText(error_, s.error().value_or(QString()));
    showTrash();

    stop_->setVisible(s.scanning());
    preparing_->setVisible(s.preparing());
    selection_->setVisible(!s.selected().empty());
    if (!s.selected().empty())
        SheetStyle::setNamedText(selection_, s.selectionSummary());
    close_->setEnabled(!s.closeBlocked());
    const FinderTrashController* trash = s.finderTrash();
    review_->setEnabled(!s.selected().empty() && !busy && !(trash && trash->isWorking()));
    refreshRows();
}

void SmartCleanView::showLocations()
{
    const std::vector<SmartCleanState::Location> locations = state_->additionalLocations();
    // Rebuilt only when the list differs from the rows shown.
    QStringList wanted;
    for (const auto& [category, url] : locations)
        wanted.append(category.rawValue() + QLatin1Char(':') + url.toString());
    if (locationRows_->property("shown").toStringList() == wanted && !(wanted.isEmpty() && locationRows_->count()))
        return;
    locationRows_->setProperty("shown", wanted);
    while (QLayoutItem* item = locationRows_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const auto& [category, url] : locations) {
        auto* row = new QWidget(locationsPanel_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(named(category.title(), 10, QFont::Medium, Colour::secondaryInk, row));
        line->addWidget(pathLabel(urlPath(url), 9, row), 1);
        QToolButton* remove = symbolButton(QStringLiteral("xmark.circle"), QStringLiteral("Exclude this location"),
                                           QStringLiteral("Exclude this location"), row);
        const QUrl target = url;
        connect(remove, &QToolButton::clicked, this, [this, target] { state_->removeLocation(target); });
        line->addWidget(remove);
        locationRows_->addWidget(row);
    }
}

void SmartCleanView::showTrash()
{
    const SmartCleanState& s = *state_;
    const FinderTrashController* trash = s.finderTrash();
    const bool working = trash && trash->isWorking();
    const bool opening = trash && trash->isOpening();
    const bool awaiting = trash && trash->awaitingFinderCompletion();
    const bool completing = trash && trash->isCompleting();
    pauseMark_->setVisible(awaiting);
    trashBusy_->setVisible(!awaiting && (working || opening));
    openTrash_->setEnabled(!opening && !(working && !awaiting));
    emptyTrash_->setEnabled(!working && !opening);
    trashRow_->setEnabled(!s.scanning() && !s.preparing() && !completing);
    awaitingRow_->setVisible(awaiting);
    finished_->setEnabled(!completing && !opening);
    const QString message = trash ? trash->message() : QString();
    trashMessage_->setVisible(!message.isNull());
    trashMessage_->setText(message);
    trashMessage_->setAccessibleName(message);
    SheetStyle::setColour(trashMessage_, trash && trash->hasError() ? Colour::accentText : Colour::secondaryInk);
    automation_->setVisible(trash && trash->showsAutomationGuidance());
}

void SmartCleanView::chooseRoot()
{
    if (!chooseFolders)
        return;
    QPointer<SmartCleanView> self(this);
    chooseFolders(QStringLiteral("Choose a Folder for Smart Clean"), QString(), false, [self](std::vector<QUrl> chosen) {
        if (self && !chosen.empty())
            self->state_->setRoot(chosen.front());
    });
}

void SmartCleanView::chooseAdditional(int category)
{
    const SmartReviewCategory which = SmartReviewCategory::Value(category);
    if (!chooseFolders || which == SmartReviewCategory::developerCaches)
        return;
    QPointer<SmartCleanView> self(this);
    chooseFolders(QStringLiteral("Include ") + which.title(),
                  QStringLiteral("Choose the exact supported folder. Dozi validates this scope when you scan; it never "
                                 "treats arbitrary private app data as disposable."),
                  true, [self, which](std::vector<QUrl> chosen) {
                      if (self && !chosen.empty())
                          self->state_->addLocations(chosen, which);
                  });
}

// --- Result rows ---
//
// Row 0 is the summary with the cards, row 1 the category's heading; then one row per
// duplicate group (duplicates) or candidate (the others); then the empty note and the
// coverage issues, when they apply.

int SmartCleanView::rowCount() const
{
    const SmartReviewSection* section = state_->section();
    if (!section)
        return 2;
    int count = 2;
    if (state_->category() == SmartReviewCategory::duplicates)
        count += int(state_->result()->duplicateGroups.size());
    else
        count += int(section->candidates.size());
    if (section->candidates.empty())
        ++count;
    if (!section->issues.empty())
        ++count;
    return count;
}

QString SmartCleanView::rowKey(int index) const
{
    const QString prefix = QString::number(resultGeneration_) + QLatin1Char(':') + state_->category().rawValue();
    if (index == 0)
        return QStringLiteral("overview");
    if (index == 1)
        return prefix + QStringLiteral(":header");
    const SmartReviewSection* section = state_->section();
    int item = index - 2;
    const bool duplicates = state_->category() == SmartReviewCategory::duplicates;
    const int items = duplicates ? int(state_->result()->duplicateGroups.size()) : int(section->candidates.size());
    if (item < items)
        return prefix
               + (duplicates ? QStringLiteral(":group:") + state_->result()->duplicateGroups[size_t(item)].id()
                             : QStringLiteral(":row:") + section->candidates[size_t(item)].id());
    item -= items;
    if (section->candidates.empty() && item == 0)
        return prefix + QStringLiteral(":empty");
    return prefix + (issuesOpen_ ? QStringLiteral(":issues:open") : QStringLiteral(":issues"));
}

int SmartCleanView::estimatedHeight(int index) const
{
    if (index == 0)
        return 500;
    if (index == 1)
        return 60;
    const SmartReviewSection* section = state_->section();
    const int item = index - 2;
    const bool duplicates = state_->category() == SmartReviewCategory::duplicates;
    const int items = duplicates ? int(state_->result()->duplicateGroups.size()) : int(section->candidates.size());
    constexpr int rowHeight = 108;
    if (item < items) {
        if (!duplicates)
            return rowHeight;
        // Each copy is usually a member; the panel's real height replaces this once it is made.
        return 120 + int(state_->result()->duplicateGroups[size_t(item)].entries.size()) * (rowHeight + 10);
    }
    return 60;
}

QWidget* SmartCleanView::makeRow(int index, QWidget* parent)
{
    if (index == 0) {
        auto* overview = new Overview(this, parent);
        auto* box = new QWidget(parent);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 18);
        overview->setParent(box);
        layout->addWidget(overview);
        box->setObjectName(QStringLiteral("overview"));
        updateRow(index, box);
        return box;
    }
    if (index == 1)
        return new ContentsHeader(*state_, parent);
    const SmartReviewSection* section = state_->section();
    int item = index - 2;
    const bool duplicates = state_->category() == SmartReviewCategory::duplicates;
    const int items = duplicates ? int(state_->result()->duplicateGroups.size()) : int(section->candidates.size());
    if (item < items) {
        QWidget* made = duplicates
                            ? static_cast<QWidget*>(new GroupPanel(state_->result()->duplicateGroups[size_t(item)], this, parent))
                            : static_cast<QWidget*>(new CandidateRow(section->candidates[size_t(item)], true, this, parent));
        QWidget* box = spaced(made, item == 0 ? 12 : (duplicates ? 12 : 8), parent);
        updateRow(index, box);
        return box;
    }
    item -= items;
    if (section->candidates.empty() && item == 0) {
        QLabel* none = wrapped(SmartCleanState::emptySectionText(section->availability), 12, QFont::Normal,
                               Colour::secondaryInk, parent);
        none->setContentsMargins(0, 16, 0, 16);
        return none;
    }
    auto* group = new QWidget(parent);
    auto* lines = new QVBoxLayout(group);
    lines->setContentsMargins(0, 12, 0, 0);
    lines->setSpacing(4);
    QToolButton* toggle = SheetStyle::disclosureButton(
        QString::number(section->issues.size()) + QStringLiteral(" coverage issues"), issuesOpen_, group);
    toggle->setFont(SheetStyle::font(11));
    lines->addWidget(toggle);
    if (issuesOpen_)
        for (const ScanIssue& issue : section->issues) {
            QLabel* line = SheetStyle::label(urlPath(issue.url) + QStringLiteral(": ") + issue.message, 10, QFont::Normal,
                                             Colour::secondaryInk, group);
            line->setFont(SheetStyle::monospaceFont(10));
            line->setWordWrap(true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(line);
        }
    connect(toggle, &QToolButton::toggled, this, [this](bool open) {
        issuesOpen_ = open;
        QMetaObject::invokeMethod(this, [this] { results_->reload(); }, Qt::QueuedConnection);
    });
    return group;
}

void SmartCleanView::updateRow(int, QWidget* row)
{
    // The row classes are not Q_OBJECTs: findChild would match any widget.
    const QObjectList children = row->children();
    for (QObject* child : children) {
        if (auto* overview = dynamic_cast<Overview*>(child))
            overview->refresh(*state_);
        else if (auto* group = dynamic_cast<GroupPanel*>(child))
            group->refresh(*state_);
        else if (auto* candidate = dynamic_cast<CandidateRow*>(child))
            candidate->refresh(*state_);
    }
}

void SmartCleanView::refreshRows()
{
    if (!results_)
        return;
    for (const auto& [index, row] : results_->visibleRows())
        updateRow(index, row);
}

void SmartCleanView::reloadRows()
{
    ++resultGeneration_;
    issuesOpen_ = false;
    results_->reload();
}

} // namespace dozi
