#pragma once

#include "ui/kit/sheet/SheetCancelAction.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dozi {

class AppModel;
class ElidedLabel;
class LazyRowList;
class SmartCleanState;

// The Smart Clean sheet: a scan of one folder in nine review categories, the candidates
// chosen for the Trash with the copy kept of each duplicate group, the hand-over to the
// operation review, and the Trash panel of the Empty Trash hand-off. The results are one
// lazily built list (summary, cards, the focused category's rows).
class SmartCleanView : public QWidget, public SheetCancelAction {
    Q_OBJECT

public:
    explicit SmartCleanView(AppModel* app, QWidget* parent = nullptr);
    // With a state a test made (its work held).
    SmartCleanView(AppModel* app, SmartCleanState* state, QWidget* parent = nullptr);

    // The folder dialogs: a title, a message (none for the scope folder), several or one;
    // answers the folders confirmed, none when cancelled. Window-modal dialogs by default.
    using FolderDialog = std::function<void(const QString& title, const QString& message, bool multiple,
                                            std::function<void(std::vector<QUrl>)> done)>;
    FolderDialog chooseFolders;
    // Shows an item selected in the file manager, without waiting for it.
    std::function<void(const QUrl&)> reveal;

    SmartCleanState* state() const { return state_; }

    bool cancelActionEnabled() const override;
    void performCancelAction() override;

    // Parts the tests reach.
    QPushButton* scanButton() const { return scan_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* reviewButton() const { return review_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* chooseFolderButton() const { return chooseRoot_; }
    QPushButton* locationsButton() const { return locationsToggle_; }
    QWidget* locationsPanel() const { return locationsPanel_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* selectionLabel() const { return selection_; }
    QWidget* preparingIndicator() const { return preparing_; }
    LazyRowList* results() const { return results_; }
    QPushButton* openTrashButton() const { return openTrash_; }
    QPushButton* emptyTrashButton() const { return emptyTrash_; }
    QPushButton* finishedButton() const { return finished_; }
    QWidget* awaitingRow() const { return awaitingRow_; }
    QLabel* trashMessage() const { return trashMessage_; }
    QWidget* trashMainRow() const { return trashRow_; }
    // The four location menus, in row order.
    const std::vector<QToolButton*>& locationMenus() const { return menus_; }

    void chooseRoot();
    void chooseAdditional(int category);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* buildHeading();
    QWidget* buildScope();
    QWidget* buildTrashPanel();
    QLayout* buildFooter();
    void showState();
    void showLocations();
    void showTrash();
    void refreshRows();
    void reloadRows();

    // The lazily made rows of the results.
    int rowCount() const;
    QString rowKey(int index) const;
    int estimatedHeight(int index) const;
    QWidget* makeRow(int index, QWidget* parent);
    void updateRow(int index, QWidget* row);

    QPointer<AppModel> app_;
    SmartCleanState* state_;
    bool restored_ = false;
    bool issuesOpen_ = false;
    int resultGeneration_ = 0;

    QPushButton* scan_ = nullptr;
    ElidedLabel* rootPath_ = nullptr;
    QPushButton* chooseRoot_ = nullptr;
    QPushButton* locationsToggle_ = nullptr;
    QWidget* locationsPanel_ = nullptr;
    QCheckBox* duplicatesBox_ = nullptr;
    QCheckBox* downloadsBox_ = nullptr;
    std::vector<QToolButton*> menus_;
    QVBoxLayout* locationRows_ = nullptr;
    LazyRowList* results_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* trashRow_ = nullptr;
    QLabel* pauseMark_ = nullptr;
    QProgressBar* trashBusy_ = nullptr;
    QPushButton* openTrash_ = nullptr;
    QPushButton* emptyTrash_ = nullptr;
    QWidget* awaitingRow_ = nullptr;
    QPushButton* finished_ = nullptr;
    QLabel* trashMessage_ = nullptr;
    QPushButton* automation_ = nullptr;
    QPushButton* stop_ = nullptr;
    QWidget* preparing_ = nullptr;
    QLabel* selection_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* review_ = nullptr;
};

} // namespace dozi
