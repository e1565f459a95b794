#include "ui/window/StatusBarView.h"

#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "state/window/StatusLine.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/AppearanceFollower.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Typography.h"
#include "ui/kit/Tint.h"
#include "ui/theme/DoziTheme.h"
#include "ui/window/MainWindowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

namespace dozi {

namespace {


} // namespace

StatusContent StatusContent::of(const Input& input)
{
    StatusContent content;
    if (input.isOperating) {
        const OperationReceipt* receipt = input.active;
        if (!receipt) {
            content.shown = Case::preparing;
            content.text = input.status.value_or(QStringLiteral("Preparing file operation…"));
            return content;
        }
        const qint64 total = qint64(input.progress.total);
        const qint64 done = qint64(input.progress.processed());
        content.shown = Case::progress;
        content.value = int(done);
        content.maximum = int(qMax<qint64>(total, 1));
        const QString name = StatusLine::displayName(receipt->kind);
        content.text = receipt->status == OperationStatus::queued
                           ? name + QStringLiteral(" queued · ") + countText(total, QStringLiteral("item"), QStringLiteral("items"))
                           : name + QStringLiteral(" · ") + QString::number(done) + QStringLiteral(" of ")
                                 + countText(total, QStringLiteral("item"), QStringLiteral("items"));
        return content;
    }
    if (input.status) {
        content.shown = Case::message;
        content.text = *input.status;
        return content;
    }
    if (input.workspaceReferences) {
        content.shown = Case::references;
        content.text = countText(*input.workspaceReferences, QStringLiteral("reference"), QStringLiteral("references"))
                       + QStringLiteral(" · originals stay in place");
        return content;
    }
    content.shown = Case::counts;
    content.counts.append(countText(input.displayedCount, QStringLiteral("item"), QStringLiteral("items")));
    if (input.selectedCount > 0)
        content.counts.append(QStringLiteral("· ") + QString::number(input.selectedCount) + QStringLiteral(" selected"));
    if (input.showsHidden)
        content.counts.append(QStringLiteral("· Hidden files shown"));
    return content;
}

qint64 StatusBarView::selectedCount(const PaneModel& pane) { return pane.displayedSelectedCount(); }

StatusBarView::StatusBarView(MainWindowView* window, QWidget* parent) : QWidget(parent), window_(window)
{
    setAccessibleName(QStringLiteral("Status bar"));
    setFixedHeight(30);
    setFont(Typography::font(11));
    AppearanceFollower::setRole(this, QPalette::WindowText, DoziTheme::secondaryInk());
    AppearanceFollower::setRole(this, QPalette::ButtonText, DoziTheme::secondaryInk());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(8);

    progress_ = new QProgressBar(this);
    progress_->setFixedWidth(74);
    progress_->setFixedHeight(6);
    progress_->setTextVisible(false);
    progress_->setAccessibleName(QStringLiteral("Operation progress"));
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);
    spinner_->setFixedSize(16, 6);
    spinner_->setTextVisible(false);
    spinner_->setAccessibleName(QStringLiteral("Working"));
    text_ = new ElidedLabel(QString(), this);
    text_->setColor(DoziTheme::secondaryInk());
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    dismiss_ = new QToolButton(this);
    dismiss_->setAutoRaise(true);
    AppearanceFollower::setIcon(dismiss_, QStringLiteral("xmark.circle"), 12, DoziTheme::secondaryInk());
    dismiss_->setToolTip(QStringLiteral("Dismiss status"));
    dismiss_->setAccessibleName(QStringLiteral("Dismiss status"));
    connect(dismiss_, &QToolButton::clicked, this, [this] {
        if (window_ && window_->app())
            window_->app()->setStatus(std::nullopt);
    });
    layout->addWidget(progress_);
    layout->addWidget(spinner_);
    layout->addWidget(text_, 1);
    layout->addWidget(dismiss_);
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(this);
        counts_.append(label);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    gridSymbol_ = new QLabel(this);
    AppearanceFollower::setPixmap(gridSymbol_, QStringLiteral("square.grid.2x2"), 10, DoziTheme::secondaryInk());
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(int(AppModel::smallestIconSize * sliderScale), int(AppModel::largestIconSize * sliderScale));
    slider_->setFixedWidth(86);
    slider_->setTracking(true);
    slider_->setToolTip(QStringLiteral("Icon size"));
    slider_->setAccessibleName(QStringLiteral("Icon size"));
    connect(slider_, &QSlider::valueChanged, this, &StatusBarView::sliderMoved);
    activity_ = new QToolButton(this);
    activity_->setAutoRaise(true);
    AppearanceFollower::setIcon(activity_, QStringLiteral("clock.arrow.circlepath"), 14, DoziTheme::secondaryInk());
    activity_->setToolTip(QStringLiteral("Activity and recovery"));
    activity_->setAccessibleName(QStringLiteral("Activity and recovery"));
    connect(activity_, &QToolButton::clicked, this, [this] {
        if (window_ && window_->app())
            window_->app()->showActivity();
    });
    layout->addWidget(gridSymbol_);
    layout->addWidget(slider_);
    layout->addWidget(activity_);
}

void StatusBarView::refresh()
{
    AppModel* app = window_ ? window_->app() : nullptr;
    PaneModel* pane = app ? app->activePane() : nullptr;
    if (!pane)
        return;
    const std::optional<Workspace> workspace = window_->selectedWorkspace();
    StatusContent::Input input;
    input.isOperating = app->isOperating();
    input.active = app->ledger().activeReceipt();
    if (input.active)
        input.progress = app->ledger().progress(*input.active);
    input.status = app->status();
    if (workspace)
        input.workspaceReferences = qint64(workspace->references.size());
    input.displayedCount = qint64(pane->displayedEntries().size());
    PaneModel* selectionPane = app->columnPane() ? app->columnPane() : pane;
    if (selectionPane != countedPane_) {
        QObject::disconnect(countedSelection_);
        countedPane_ = selectionPane;
        countedSelection_ = connect(selectionPane, &PaneModel::selectionChanged, this, [this] { countDirty_ = true; });
        countDirty_ = true;
    }
    if (countDirty_ || selectionPane->displayRevision() != countedRevision_) {
        selectedCount_ = selectedCount(*selectionPane);
        countedRevision_ = selectionPane->displayRevision();
        countDirty_ = false;
    }
    input.selectedCount = selectedCount_;
    input.showsHidden = pane->preferences().showHidden;
    const StatusContent content = StatusContent::of(input);
    if (!shownOnce_ || !(content == content_))
        show(content);

    const bool sliderShown = !workspace && pane->preferences().view == BrowserViewMode::grid;
    gridSymbol_->setVisible(sliderShown);
    slider_->setVisible(sliderShown);
    const int value = qRound(pane->preferences().iconSize * sliderScale);
    if (slider_->value() != value) {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(value);
    }
}

void StatusBarView::show(const StatusContent& content)
{
    content_ = content;
    shownOnce_ = true;
    using Case = StatusContent::Case;
    progress_->setVisible(content.shown == Case::progress);
    spinner_->setVisible(content.shown == Case::preparing);
    text_->setVisible(content.shown != Case::counts);
    dismiss_->setVisible(content.shown == Case::message);
    if (content.shown == Case::progress) {
        progress_->setMaximum(content.maximum);
        progress_->setValue(content.value);
    }
    text_->setText(content.text);
    for (int i = 0; i < counts_.size(); ++i) {
        const bool shown = content.shown == Case::counts && i < content.counts.size();
        counts_[i]->setVisible(shown);
        const QString text = shown ? content.counts[i] : QString();
        if (counts_[i]->text() != text) {
            counts_[i]->setText(text);
            counts_[i]->setAccessibleName(text);
        }
    }
}

void StatusBarView::sliderMoved(int value)
{
    PaneModel* pane = window_ && window_->app() ? window_->app()->activePane() : nullptr;
    if (!pane)
        return;
    FolderViewPreferences preferences = pane->preferences();
    preferences.iconSize = double(value) / sliderScale;
    pane->setPreferences(preferences);
    pane->persistView();
}

void StatusBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(DoziTheme::nativeSidebar().color(), 0.78));
    painter.fillRect(QRectF(0, 0, width(), 0.5), DoziTheme::border().color());
}

} // namespace dozi
