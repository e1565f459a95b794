#include "ui/smartclean/FinderTrashHistorySection.h"

#include "smartreview/FinderTrashController.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"
#include "state/commands/OperationGateway.h"
#include "ui/kit/sheet/SheetCard.h"
#include "ui/kit/sheet/SheetStrings.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

const QString emptyTrashKind = QStringLiteral("emptyTrash");

QString statusSymbol(SystemOperationStatus status)
{
    return status == SystemOperationStatus::outcomeRecorded ? QStringLiteral("checkmark.message")
                                                            : QStringLiteral("pause.circle");
}

QString statusWords(SystemOperationStatus status)
{
    switch (status) {
    case SystemOperationStatus::pending: return SheetStrings::awaitingAcknowledgment;
    case SystemOperationStatus::outcomeRecorded: return SheetStrings::outcomeRecorded;
    case SystemOperationStatus::requiresReview: return SheetStrings::needsReview;
    }
    return {};
}

} // namespace

FinderTrashHistorySection::FinderTrashHistorySection(AppModel* app, FinderTrashController* controller, QWidget* parent)
    : QWidget(parent), app_(app), controller_(controller), spinner_(new QProgressBar(this)),
      refreshButton_(SheetStyle::button(SheetStrings::refresh, this)),
      errorLabel_(SheetStyle::label(QString(), 11, QFont::Normal, this)), cards_(new QVBoxLayout),
      empty_(SheetStyle::label(SheetStrings::noHandoffs, 11, QFont::Normal, Colour::secondaryInk, this))
{
    setAccessibleName(SheetStrings::handoffsTitle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(SheetStyle::label(SheetStrings::handoffsTitle, 13, QFont::DemiBold, Colour::ink, this));
    header->addStretch(1);
    SheetStyle::makeBusyBar(spinner_, {36, 6}, QStringLiteral("Loading"));
    header->addWidget(spinner_);
    refreshButton_->setFont(SheetStyle::font(10));
    refreshButton_->setAccessibleName(SheetStrings::refresh);
    header->addWidget(refreshButton_);
    layout->addLayout(header);
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SheetStyle::setColour(errorLabel_, SheetStyle::failure());
    layout->addWidget(errorLabel_);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(12);
    layout->addLayout(cards_);
    empty_->setAccessibleName(SheetStrings::noHandoffs);
    layout->addWidget(empty_);

    connect(refreshButton_, &QPushButton::clicked, this, &FinderTrashHistorySection::refresh);
    if (controller) {
        // Every change of isWorking, not its first value.
        connect(controller, &FinderTrashController::isWorkingChanged, this, &FinderTrashHistorySection::refresh);
        connect(controller, &FinderTrashController::changed, this, &FinderTrashHistorySection::show_);
    }
    show_();
}

FinderTrashHistorySection::~FinderTrashHistorySection() { *destroyed_ = true; }

void FinderTrashHistorySection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        refresh();
    }
}

void FinderTrashHistorySection::refresh()
{
    if (!app_ || !app_->context()->gateway)
        return;
    const QUuid token = QUuid::createUuid();
    generation_ = token;
    loading_ = true;
    show_();
    std::shared_ptr<OperationGateway> gateway = app_->context()->gateway;
    std::shared_ptr<bool> destroyed = destroyed_;
    QPointer<FinderTrashHistorySection> self(this);
    whenFinished(gateway->activeExternalMaintenance(), this,
                 [self, destroyed, gateway, token](Result<std::optional<SystemOperationReceipt>> active) {
                     if (!self || *destroyed)
                         return;
                     if (!active.ok()) {
                         self->failed(token, active.error().text());
                         return;
                     }
                     std::optional<SystemOperationReceipt> held = *active;
                     whenFinished(gateway->externalHistory(), self,
                                  [self, destroyed, token, held](Result<std::vector<SystemOperationReceipt>> list) {
                                      if (!self || *destroyed)
                                          return;
                                      if (!list.ok())
                                          self->failed(token, list.error().text());
                                      else
                                          self->succeeded(token, held, *list);
                                  });
                 });
}

void FinderTrashHistorySection::succeeded(const QUuid& token, std::optional<SystemOperationReceipt> active,
                                          std::vector<SystemOperationReceipt> receipts)
{
    if (generation_ != token)
        return;
    activeID_ = active ? std::optional<QUuid>(active->id) : std::nullopt;
    receipts_ = std::move(receipts);
    error_.reset();
    loading_ = false;
    show_();
}

void FinderTrashHistorySection::failed(const QUuid& token, const QString& message)
{
    if (generation_ != token)
        return;
    error_ = SheetStrings::historyFailedPrefix + message;
    loading_ = false;
    show_();
}

bool FinderTrashHistorySection::reviewEnabled(const SystemOperationReceipt& receipt) const
{
    if (!controller_ || !controller_->isWorking())
        return true;
    const std::optional<QUuid> lease = controller_->lease();
    return lease && *lease == receipt.id;
}

void FinderTrashHistorySection::review(const SystemOperationReceipt& receipt)
{
    if (!app_ || !controller_)
        return;
    const QString context = receipt.outcome.value_or(SheetStrings::noRecordedOutcome);
    std::shared_ptr<OperationGateway> gateway = app_->context()->gateway;
    const bool held = controller_->restorePendingMaintenance(
        receipt.id, context,
        [gateway](const QUuid& token, const QString& outcome) { return gateway->endExternalMaintenance(token, outcome); });
    if (held && app_)
        app_->setSheet(AppSheet::smartClean);
}

QPushButton* FinderTrashHistorySection::reviewButton(const QUuid& receipt) const
{
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->property("receipt").toUuid() == receipt && button->parentWidget()->isVisibleTo(this))
            return button;
    return nullptr;
}

QWidget* FinderTrashHistorySection::card(const SystemOperationReceipt& receipt)
{
    auto* box = new SheetCard(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(7);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(SheetStyle::symbolLabel(statusSymbol(receipt.status), 13, Colour::ink, box));
    QLabel* label = SheetStyle::label(receipt.label, 12, QFont::DemiBold, Colour::ink, box);
    label->setAccessibleName(receipt.label);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(SheetStyle::label(statusWords(receipt.status), 10, QFont::Normal, Colour::secondaryInk, box));
    layout->addLayout(row);
    layout->addWidget(SheetStyle::label(abbreviatedDateTime(receipt.createdAt.toDateTime())
                                            + SheetStrings::handoffTimeSuffix,
                                        10, QFont::Normal, Colour::secondaryInk, box));
    if (receipt.outcome) {
        QLabel* outcome = SheetStyle::label(*receipt.outcome, 11, QFont::Normal, Colour::secondaryInk, box);
        outcome->setWordWrap(true);
        outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(outcome);
    }
    if (receipt.kind == emptyTrashKind && activeID_ == receipt.id) {
        QPushButton* button = SheetStyle::button(SheetStrings::reviewHandoff, box);
        button->setFont(SheetStyle::font(11));
        button->setAccessibleName(SheetStrings::reviewHandoff);
        button->setProperty("receipt", receipt.id);
        button->setEnabled(reviewEnabled(receipt));
        QPointer<FinderTrashHistorySection> self(this);
        connect(button, &QPushButton::clicked, this, [self, receipt] {
            if (self)
                self->review(receipt);
        });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    return box;
}

void FinderTrashHistorySection::show_()
{
    spinner_->setVisible(loading_);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setAccessibleName(errorLabel_->text());
    // Later: a card's own button may be the one being clicked.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    for (const SystemOperationReceipt& receipt : receipts_) {
        QWidget* made = card(receipt);
        cards_->addWidget(made);
        made->show();
    }
    empty_->setVisible(receipts_.empty() && !error_ && !loading_);
}

} // namespace dozi
