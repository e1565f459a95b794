#include "ui/smartclean/SmartCleanView.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/FileUrl.h"
#include "state/window/AppModel.h"
#include "state/tools/SmartCleanState.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/presentation/FilePreview.h"
#include "ui/smartclean/SmartCleanLabels.h"
#include "ui/smartclean/SmartCleanOverview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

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
class CandidateRow : public RoundedPanel {
public:
    CandidateRow(const SmartReviewCandidate& candidate, bool canSelect, SmartCleanView* view, QWidget* parent)
        : RoundedPanel(Colour::cardElevated, 10, RoundedPanel::Edge::flush, parent), candidate(candidate), canSelect(canSelect)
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
        title->addWidget(SmartCleanLabels::named(candidate.entry.name, 12, QFont::Medium, Colour::ink, this), 1);
        QLabel* size = SmartCleanLabels::named(sizeText(candidate), 11, QFont::Normal, Colour::ink, this);
        title->addWidget(size);
        column->addLayout(title);
        column->addWidget(SmartCleanLabels::pathLabel(urlPath(candidate.entry.url()), 9, this));
        QLabel* reason = SmartCleanLabels::wrapped(candidate.reason, 10, QFont::Normal, Colour::secondaryInk, this);
        column->addWidget(reason);
        column->addWidget(SmartCleanLabels::named(SmartCleanState::proofLabel(candidate.proof), 9, QFont::Medium, Colour::accentText, this));
        if (state->duplicateGroup(candidate) && state->category() != SmartReviewCategory::duplicates) {
            auto* keeperRow = new QHBoxLayout;
            keeperRow->setSpacing(7);
            keeper = SmartCleanLabels::named(state->keeperStatus(candidate), 9, QFont::Normal, Colour::secondaryInk, this);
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
        QToolButton* look = SmartCleanLabels::symbolButton(QStringLiteral("eye"), QStringLiteral("Preview"),
                                         QStringLiteral("Preview ") + entry.name, this);
        connect(look, &QToolButton::clicked, this, [guard, entry] {
            if (guard && guard->app() && guard->app()->context()->preview)
                guard->app()->context()->preview->show({entry}, std::nullopt);
        });
        row->addWidget(look, 0, Qt::AlignTop);
        QToolButton* show = SmartCleanLabels::symbolButton(QStringLiteral("arrow.up.forward.square"), QStringLiteral("Reveal exact path"),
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
class GroupPanel : public RoundedPanel {
public:
    GroupPanel(const DuplicateGroup& group, SmartCleanView* view, QWidget* parent)
        : RoundedPanel(Colour::card, 11, RoundedPanel::Edge::flush, parent), groupID(group.id()), group(group)
    {
        SmartCleanState* state = view->state();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(13, 13, 13, 13);
        column->setSpacing(10);
        column->addWidget(SmartCleanLabels::named(QString::number(group.entries.size()) + QStringLiteral(" matching files · ")
                                   + formattedByteCount(group.size) + QStringLiteral(" each"),
                               12, QFont::DemiBold, Colour::ink, this));
        auto* pickerRow = new QHBoxLayout;
        pickerRow->setSpacing(8);
        pickerRow->addWidget(SmartCleanLabels::named(QStringLiteral("Keep this copy"), 11, QFont::Normal, Colour::ink, this));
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
        column->addWidget(SmartCleanLabels::wrapped(QStringLiteral("The retained file and selected copies are verified again before the "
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

// The focused category's heading and description.
class ContentsHeader : public QWidget {
public:
    ContentsHeader(const SmartCleanState& state, QWidget* parent) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* row = new QHBoxLayout;
        row->addWidget(SmartCleanLabels::named(state.category().title(), 16, QFont::DemiBold, Colour::ink, this));
        row->addStretch(1);
        const SmartReviewSection* section = state.section();
        if (section)
            row->addWidget(SmartCleanLabels::named(SmartCleanState::availabilityLabel(section->availability), 10, QFont::Normal,
                                Colour::secondaryInk, this));
        column->addLayout(row);
        if (!section) {
            QLabel* none = SmartCleanLabels::wrapped(QStringLiteral("Choose a folder and start a scan. All nine reviews remain inspectable, "
                                                  "including categories that need an explicitly selected location."),
                                   12, QFont::Normal, Colour::secondaryInk, this);
            none->setContentsMargins(0, 18, 0, 18);
            column->addWidget(none);
            return;
        }
        QLabel* summary = SmartCleanLabels::wrapped(section->summary, 11, QFont::Normal, Colour::secondaryInk, this);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(summary);
    }
};

} // namespace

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
        auto* overview = new SmartCleanOverview(state_, parent);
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
        QLabel* none = SmartCleanLabels::wrapped(SmartCleanState::emptySectionText(section->availability), 12, QFont::Normal,
                               Colour::secondaryInk, parent);
        none->setContentsMargins(0, 16, 0, 16);
        return none;
    }
    auto* group = new QWidget(parent);
    auto* lines = new QVBoxLayout(group);
    lines->setContentsMargins(0, 12, 0, 0);
    lines->setSpacing(4);
    QToolButton* toggle = SheetStyle::disclosureButton(
        countText(qint64(section->issues.size()), QStringLiteral("coverage issue"), QStringLiteral("coverage issues")),
        issuesOpen_, group);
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
        if (auto* overview = dynamic_cast<SmartCleanOverview*>(child))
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
