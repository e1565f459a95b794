#include "ui/smartclean/SmartCleanView.h"

#include "smartreview/FinderTrashController.h"
#include "state/tools/SmartCleanState.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/smartclean/SmartCleanLabels.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

} // namespace

// The Trash panel of the Empty Trash hand-off.

QWidget* SmartCleanView::buildTrashPanel()
{
    auto* panel = new RoundedPanel(Colour::card, 10, RoundedPanel::Edge::flush, this);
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
    lines->addWidget(SmartCleanLabels::named(QStringLiteral("Trash"), 12, QFont::DemiBold, Colour::ink, trashRow_));
    lines->addWidget(SmartCleanLabels::named(QStringLiteral("Emptying affects everything in the Trash, permanently. Dozi Undo cannot "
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
    awaiting->addWidget(SmartCleanLabels::named(QStringLiteral("Queued file operations are paused. Releasing them never runs Empty Trash "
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

} // namespace dozi
