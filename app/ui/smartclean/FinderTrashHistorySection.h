#pragma once

#include "operations/SystemOperationReceipt.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace dozi {

class AppModel;
class FinderTrashController;

// The activity sheet's first block: the system hand-offs the engine recorded, and the way
// back to the one it still holds. The latest refresh wins; an older one changes nothing.
class FinderTrashHistorySection : public QWidget {
    Q_OBJECT

public:
    FinderTrashHistorySection(AppModel* app, FinderTrashController* controller, QWidget* parent = nullptr);
    ~FinderTrashHistorySection() override;

    void refresh();
    // "Review System Handoff…" on the receipt with this id.
    void review(const SystemOperationReceipt& receipt);

    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const std::vector<SystemOperationReceipt>& receipts() const { return receipts_; }
    const std::optional<QUuid>& activeID() const { return activeID_; }
    QLabel* emptyText() const { return empty_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QProgressBar* spinner() const { return spinner_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    // The review button of a card, when it has one.
    QPushButton* reviewButton(const QUuid& receipt) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void succeeded(const QUuid& token, std::optional<SystemOperationReceipt> active,
                   std::vector<SystemOperationReceipt> receipts);
    void failed(const QUuid& token, const QString& message);
    void show_();
    QWidget* card(const SystemOperationReceipt& receipt);
    bool reviewEnabled(const SystemOperationReceipt& receipt) const;

    QPointer<AppModel> app_;
    QPointer<FinderTrashController> controller_;
    std::vector<SystemOperationReceipt> receipts_;
    std::optional<QUuid> activeID_;
    bool loading_ = true;
    QUuid generation_ = QUuid::createUuid();
    std::optional<QString> error_;
    bool shownOnce_ = false;
    // Read by pending continuations: the section is gone.
    std::shared_ptr<bool> destroyed_ = std::make_shared<bool>(false);

    QProgressBar* spinner_;
    QPushButton* refreshButton_;
    QLabel* errorLabel_;
    QVBoxLayout* cards_;
    QLabel* empty_;
};

} // namespace dozi
