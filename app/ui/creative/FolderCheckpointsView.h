#pragma once

#include "creative/FolderCheckpoint.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace dozi {

class AppModel;
class DamagedRecordsRow;
class FolderCheckpointsState;
class LazyRowList;
class PathLabel;
class SheetHeading;

// The "Folder Checkpoints" tool: the folder, the capture and compare rows, and below them
// the comparison panel, the picked checkpoint's card or the empty state.
class FolderCheckpointsView : public QWidget {
    Q_OBJECT

public:
    explicit FolderCheckpointsView(AppModel* app, QWidget* parent = nullptr);
    // Over a state made elsewhere (tests hold its service calls); the view takes it.
    FolderCheckpointsView(FolderCheckpointsState* state, QWidget* parent = nullptr);
    ~FolderCheckpointsView() override;

    FolderCheckpointsState* state() const { return state_; }
    void done();

    // The collapsible omission group of a checkpoint, or nothing when it has no omissions.
    static QWidget* omissions(const FolderCheckpoint& checkpoint, const QString& title, QWidget* parent);

    PathLabel* folderLabel() const { return folder_; }
    QPushButton* chooseButton() const { return choose_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* captureButton() const { return capture_; }
    QComboBox* picker() const { return picker_; }
    QPushButton* compareButton() const { return compare_; }
    QProgressBar* spinner() const { return spinner_; }
    QWidget* emptyState() const { return empty_; }
    QWidget* card() const { return card_; }
    QWidget* comparisonPanel() const { return panel_; }
    // The four counts, by kind in declaration order.
    QLabel* tileCount(int kind) const { return tileCounts_[kind]; }
    QLabel* summaryLabel() const { return summary_; }
    LazyRowList* changeList() const { return list_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* damagedLabel() const { return damaged_; }
    QPushButton* removeDamagedButton() const { return removeDamaged_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* doneButton() const { return done_; }

private:
    void build();
    void refresh();
    void refillPicker();
    void showCard();
    void showComparison();
    QWidget* makeListRow(int index, QWidget* parent);
    int listCount() const;

    FolderCheckpointsState* state_;
    std::optional<QUuid> cardShown_;
    int serial_ = 0;

    SheetHeading* heading_ = nullptr;
    PathLabel* folder_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* capture_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPushButton* compare_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* cardHolder_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* tileCounts_[4] = {};
    QLabel* summary_ = nullptr;
    LazyRowList* list_ = nullptr;
    QLabel* error_ = nullptr;
    DamagedRecordsRow* damagedRow_ = nullptr;
    QLabel* damaged_ = nullptr;
    QPushButton* removeDamaged_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace dozi
