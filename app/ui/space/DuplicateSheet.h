#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace dozi {

class AppModel;
class DuplicateReviewState;
class LazyRowList;
class SheetHeading;

// The "Exact Duplicates" tab: a scan of the active pane's folder for byte-identical files,
// one card per group with a checkbox per member (never the last unticked one), and the
// review that hands the ticked copies to the operation review.
class DuplicateSheet : public QWidget {
    Q_OBJECT

public:
    explicit DuplicateSheet(AppModel* app, QWidget* parent = nullptr);
    // With a state a test made (its work held).
    DuplicateSheet(AppModel* app, DuplicateReviewState* state, QWidget* parent = nullptr);

    DuplicateReviewState* state() const { return state_; }
    // Escape and the dialog's close: "Close", disabled while the copies are verified.
    void escape();

    SheetHeading* heading() const { return heading_; }
    QWidget* progressPanel() const { return progressPanel_; }
    QWidget* resultPanel() const { return resultPanel_; }
    QPushButton* scanButton() const { return scanButton_; }
    QLabel* groupsLabel() const { return groups_; }
    QLabel* countsLabel() const { return counts_; }
    LazyRowList* list() const { return list_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* stopButton() const { return stop_; }
    QWidget* verifyingIndicator() const { return verifying_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* reviewButton() const { return review_; }

    // 760 x 600, or what a Space Review window cut to a small screen leaves it.
    QSize sizeHint() const override { return {760, 600}; }
    bool hasHeightForWidth() const override { return false; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void showState();
    void refreshGroup(const QString& groupId);
    int rowCount() const;
    QWidget* makeRow(int index, QWidget* parent);
    void updateRow(int index, QWidget* row);
    int estimatedHeight(int index) const;

    QPointer<AppModel> app_;
    DuplicateReviewState* state_;
    bool issuesOpen_ = false;
    int entryHeight_ = 0;
    int headerHeight_ = 0;

    SheetHeading* heading_ = nullptr;
    QWidget* progressPanel_ = nullptr;
    QWidget* resultPanel_ = nullptr;
    QWidget* scanPanel_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QLabel* groups_ = nullptr;
    QLabel* counts_ = nullptr;
    LazyRowList* list_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* stop_ = nullptr;
    QWidget* verifying_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* review_ = nullptr;
};

} // namespace dozi
