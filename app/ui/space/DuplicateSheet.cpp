#include "ui/space/DuplicateSheet.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/FileUrl.h"
#include "state/window/AppModel.h"
#include "state/tools/DuplicateReviewState.h"
#include "state/window/PaneModel.h"
#include "state/tools/PreviewController.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/presentation/FilePreview.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

QString subtitleFor(AppModel* app)
{
    const QString folder = app && app->activePane() ? urlPath(app->activePane()->location()) : QString();
    return QStringLiteral("Compare readable local files within ") + folder
           + QStringLiteral(". Nothing is selected for removal automatically. ") + DuplicateScanner::comparisonDescription();
}

// One group: its header and a row per member, on the card colour.
class GroupCard : public QWidget {
public:
    explicit GroupCard(QWidget* parent) : QWidget(parent) {}
    std::vector<QCheckBox*> ticks;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, SheetStyle::colour(Colour::card, this));
    }
};

} // namespace

DuplicateSheet::DuplicateSheet(AppModel* app, QWidget* parent)
    : DuplicateSheet(app, new DuplicateReviewState(app), parent)
{
}

DuplicateSheet::DuplicateSheet(AppModel* app, DuplicateReviewState* state, QWidget* parent)
    : QWidget(parent), app_(app), state_(state)
{
    state_->setParent(this);
    setAccessibleName(QStringLiteral("Exact Duplicates"));
    // Its list gives way where the window is cut to a small screen.
    setMaximumSize(sizeHint());
    build();
    connect(state_, &DuplicateReviewState::changed, this, &DuplicateSheet::showState);
    connect(state_, &DuplicateReviewState::listChanged, list_, &LazyRowList::reload);
    connect(state_, &DuplicateReviewState::groupChanged, this, &DuplicateSheet::refreshGroup);
    if (app)
        connect(app, &AppModel::changed, this, [this] { heading_->setSubtitle(subtitleFor(app_)); });
    showState();
}

void DuplicateSheet::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);
    heading_ = new SheetHeading(QStringLiteral("Exact Duplicates"), subtitleFor(app_),
                                QStringLiteral("square.stack.3d.up"), this);
    column->addWidget(heading_);

    progressPanel_ = new QWidget(this);
    progressPanel_->setMinimumHeight(180);
    {
        auto* lines = new QVBoxLayout(progressPanel_);
        lines->setSpacing(10);
        lines->addStretch(1);
        auto* bar = new QProgressBar(progressPanel_);
        SheetStyle::makeBusyBar(bar, {160, 8}, QStringLiteral("Scanning"));
        lines->addWidget(bar, 0, Qt::AlignHCenter);
        lines->addWidget(SheetStyle::namedLabel(QStringLiteral("Verifying file contents…"), 12, QFont::Normal, Colour::secondaryInk,
                               progressPanel_),
                         0, Qt::AlignHCenter);
        lines->addStretch(1);
    }
    column->addWidget(progressPanel_, 1);

    resultPanel_ = new QWidget(this);
    {
        auto* lines = new QVBoxLayout(resultPanel_);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(12);
        auto* summary = new QHBoxLayout;
        groups_ = SheetStyle::namedLabel(QString(), 13, QFont::DemiBold, Colour::ink, resultPanel_);
        summary->addWidget(groups_);
        summary->addStretch(1);
        counts_ = SheetStyle::namedLabel(QString(), 11, QFont::Normal, Colour::secondaryInk, resultPanel_);
        summary->addWidget(counts_);
        lines->addLayout(summary);
        list_ = new LazyRowList(resultPanel_);
        list_->setAccessibleName(QStringLiteral("Duplicate groups"));
        list_->setSpacing(16);
        list_->setHeightLimits(0, 360);
        list_->setFrameShape(QFrame::NoFrame);
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        entryHeight_ = 10 + std::max(28, QFontMetrics(SheetStyle::font(12)).height() + 4
                                             + QFontMetrics(SheetStyle::font(10)).height());
        headerHeight_ = 28 + QFontMetrics(SheetStyle::font(12, QFont::DemiBold)).height();
        list_->setSource(LazyRowList::Source{
            [this] { return rowCount(); },
            [this](int index) {
                const auto& groups = state_->result()->groups;
                if (size_t(index) < groups.size())
                    return groups[size_t(index)].id();
                return QStringLiteral("extra:") + QString::number(index - int(groups.size()))
                       + (issuesOpen_ ? QStringLiteral(":open") : QString());
            },
            [this](int index, int) { return estimatedHeight(index); },
            [this](int index, QWidget* parent) { return makeRow(index, parent); },
            [this](int index, QWidget* row) { updateRow(index, row); },
            {},
        });
        lines->addWidget(list_);
        lines->addStretch(1);
    }
    column->addWidget(resultPanel_, 1);

    scanPanel_ = new QWidget(this);
    scanPanel_->setMinimumHeight(150);
    {
        auto* lines = new QVBoxLayout(scanPanel_);
        scanButton_ = SheetStyle::primaryButton(QStringLiteral("Scan This Folder"), scanPanel_);
        scanButton_->setAccessibleName(scanButton_->text());
        scanButton_->setDefault(false);
        scanButton_->setAutoDefault(false);
        connect(scanButton_, &QPushButton::clicked, state_, &DuplicateReviewState::scan);
        lines->addWidget(scanButton_, 0, Qt::AlignCenter);
    }
    column->addWidget(scanPanel_, 1);

    errorLabel_ = SheetStyle::label(QString(), 12, QFont::Normal, this);
    SheetStyle::setColour(errorLabel_, SheetStyle::failure());
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(errorLabel_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    stop_ = SheetStyle::button(QStringLiteral("Stop Scan"), this);
    stop_->setAccessibleName(stop_->text());
    connect(stop_, &QPushButton::clicked, state_, &DuplicateReviewState::stop);
    footer->addWidget(stop_);
    verifying_ = SheetStyle::busyLine(QStringLiteral("Revalidating copies…"), {48, 8}, QStringLiteral("Revalidating"),
                                      Colour::ink, this);
    footer->addWidget(verifying_);
    footer->addStretch(1);
    close_ = SheetStyle::button(QStringLiteral("Close"), this);
    close_->setAccessibleName(close_->text());
    connect(close_, &QPushButton::clicked, state_, &DuplicateReviewState::close);
    footer->addWidget(close_);
    review_ = SheetStyle::reviewButton(state_->reviewTitle(), this);
    connect(review_, &QPushButton::clicked, state_, &DuplicateReviewState::reviewDuplicates);
    footer->addWidget(review_);
    column->addLayout(footer);
}

void DuplicateSheet::escape() { state_->close(); }

void DuplicateSheet::showState()
{
    const DuplicateReviewState& s = *state_;
    progressPanel_->setVisible(s.scanning());
    resultPanel_->setVisible(!s.scanning() && s.result());
    scanPanel_->setVisible(!s.scanning() && !s.result());
    if (s.result()) {
        SheetStyle::setNamedText(groups_, countText(qint64(s.result()->groups.size()), QStringLiteral("exact duplicate group"),
                                                             QStringLiteral("exact duplicate groups")));
        SheetStyle::setNamedText(counts_, QString::number(s.result()->scannedCount) + QStringLiteral(" scanned · ")
                             + QString::number(s.result()->skippedCount) + QStringLiteral(" skipped"));
    }
    errorLabel_->setVisible(s.error().has_value());
    SheetStyle::setNamedText(errorLabel_, s.error().value_or(QString()));
    stop_->setVisible(s.scanning());
    verifying_->setVisible(s.verifying());
    close_->setEnabled(!s.verifying());
    review_->setText(s.reviewTitle());
    review_->setAccessibleName(review_->text());
    review_->setEnabled(!s.selected().isEmpty() && !s.scanning() && !s.verifying());
}

void DuplicateSheet::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && list_)
        for (const auto& [index, row] : list_->visibleRows())
            row->update();
}

// --- Cards ---

int DuplicateSheet::rowCount() const
{
    if (!state_->result())
        return 0;
    const DuplicateScanResult& result = *state_->result();
    return int(result.groups.size()) + (result.groups.empty() ? 1 : 0) + (result.issues.empty() ? 0 : 1);
}

int DuplicateSheet::estimatedHeight(int index) const
{
    const auto& groups = state_->result()->groups;
    if (size_t(index) < groups.size())
        return headerHeight_ + int(groups[size_t(index)].members.size()) * (entryHeight_ + 8);
    return 110;
}

void DuplicateSheet::refreshGroup(const QString& groupId)
{
    const auto& groups = state_->result()->groups;
    for (const auto& [index, row] : list_->visibleRows())
        if (size_t(index) < groups.size() && groups[size_t(index)].id() == groupId)
            updateRow(index, row);
}

QWidget* DuplicateSheet::makeRow(int index, QWidget* parent)
{
    const DuplicateScanResult& result = *state_->result();
    if (size_t(index) < result.groups.size()) {
        const DuplicateSet& group = result.groups[size_t(index)];
        auto* card = new GroupCard(parent);
        auto* lines = new QVBoxLayout(card);
        lines->setContentsMargins(14, 14, 14, 14);
        lines->setSpacing(8);
        lines->addWidget(SheetStyle::namedLabel(QString::number(group.members.size()) + QStringLiteral(" identical files · ")
                                   + formattedByteCount(group.size) + QStringLiteral(" each"),
                               12, QFont::DemiBold, Colour::ink, card));
        QPointer<DuplicateReviewState> state(state_);
        QPointer<AppModel> app = app_;
        const size_t groupIndex = size_t(index);
        for (const DuplicateMember& member : group.members) {
            // The member's full entry, made for its row alone.
            const FileEntry entry = member.entry();
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 5, 0, 5);
            row->setSpacing(12);
            auto* tick = new QCheckBox(card);
            tick->setAccessibleName(QStringLiteral("Review removal of ") + entry.name);
            const QUrl url = entry.url();
            // Whatever flips the box (mouse, Space, an accessibility action) asks the model; the
            // box then shows what the model holds, which may refuse.
            connect(tick, &QCheckBox::toggled, card, [state, groupIndex, url, tick = QPointer<QCheckBox>(tick)](bool on) {
                if (!state || !state->result() || groupIndex >= state->result()->groups.size())
                    return;
                state->setTicked(state->result()->groups[groupIndex], url, on);
                if (!state || !tick)
                    return;
                const QSignalBlocker blocker(tick);
                tick->setChecked(state->selected().contains(url));
            });
            card->ticks.push_back(tick);
            row->addWidget(tick, 0, Qt::AlignVCenter);
            row->addWidget(new FilePreview(entry, 28, card), 0, Qt::AlignVCenter);
            auto* text = new QVBoxLayout;
            text->setSpacing(4);
            text->addWidget(SheetStyle::namedLabel(entry.name, 12, QFont::Normal, Colour::ink, card));
            QLabel* path = SheetStyle::namedLabel(urlPath(url), 10, QFont::Normal, Colour::secondaryInk, card);
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            text->addWidget(path);
            row->addLayout(text, 1);
            auto* look = new QToolButton(card);
            look->setAutoRaise(true);
            look->setIcon(
                QIcon(SheetStyle::symbol(QStringLiteral("eye"), 16, SheetStyle::colour(Colour::accentText, this))));
            look->setToolTip(QStringLiteral("Preview"));
            look->setAccessibleName(QStringLiteral("Preview ") + entry.name);
            connect(look, &QToolButton::clicked, card, [app, entry] {
                if (app && app->context()->preview)
                    app->context()->preview->show({entry}, std::nullopt);
            });
            row->addWidget(look, 0, Qt::AlignVCenter);
            lines->addLayout(row);
        }
        updateRow(index, card);
        return card;
    }
    const int extra = index - int(result.groups.size());
    if (result.groups.empty() && extra == 0) {
        auto* panel = new QWidget(parent);
        auto* lines = new QVBoxLayout(panel);
        lines->setContentsMargins(10, 16, 10, 16);
        lines->setSpacing(6);
        lines->addWidget(SheetStyle::symbolLabel(QStringLiteral("checkmark.circle"), 28, Colour::secondaryInk, panel), 0,
                         Qt::AlignHCenter);
        lines->addWidget(SheetStyle::namedLabel(QStringLiteral("No exact duplicates found"), 14, QFont::DemiBold, Colour::ink, panel), 0,
                         Qt::AlignHCenter);
        return panel;
    }
    auto* group = new QWidget(parent);
    auto* lines = new QVBoxLayout(group);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    QToolButton* toggle =
        SheetStyle::disclosureButton(
        countText(qint64(result.issues.size()), QStringLiteral("scan issue"), QStringLiteral("scan issues")), issuesOpen_,
        group);
    lines->addWidget(toggle);
    if (issuesOpen_)
        for (const ScanIssue& issue : result.issues) {
            QLabel* line = SheetStyle::namedLabel(urlPath(issue.url) + QStringLiteral(": ") + issue.message, 11, QFont::Normal,
                                 Colour::secondaryInk, group);
            line->setWordWrap(true);
            lines->addWidget(line);
        }
    connect(toggle, &QToolButton::toggled, this, [this](bool open) {
        issuesOpen_ = open;
        QMetaObject::invokeMethod(this, [this] { list_->reload(); }, Qt::QueuedConnection);
    });
    return group;
}

void DuplicateSheet::updateRow(int index, QWidget* widget)
{
    const auto& groups = state_->result()->groups;
    if (size_t(index) >= groups.size())
        return;
    auto* card = static_cast<GroupCard*>(widget);
    const DuplicateSet& group = groups[size_t(index)];
    for (size_t i = 0; i < group.members.size() && i < card->ticks.size(); ++i) {
        QCheckBox* tick = card->ticks[i];
        const QUrl url = group.members[i].url();
        const QSignalBlocker blocker(tick);
        tick->setChecked(state_->selected().contains(url));
        tick->setEnabled(state_->canToggle(group, url));
    }
}

} // namespace dozi
