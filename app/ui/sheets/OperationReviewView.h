#pragma once

#include "operations/FileOperationPlan.h"

#include "ui/kit/sheet/SheetCancelAction.h"
#include "ui/kit/sheet/SheetDialog.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace dozi {

class AppModel;
class LazyRowList;

class SheetHeading;

// The review of one plan before it runs: every item's exact source and destination, the
// plan's warnings, and a toggle per item; confirming hands the plan back with the unchecked
// items skipped. It changes nothing itself.
class OperationReviewView : public QWidget, public SheetCancelAction {
    Q_OBJECT

public:
    // The warnings scroll within their box from this height on.
    static constexpr int warningsHeight = 132;

    OperationReviewView(AppModel* app, const FileOperationPlan& plan, QWidget* parent = nullptr);

    static QString title(OperationKind kind);
    // The last path component of the source, else the destination, else `fallback`.
    static QString itemName(const FileOperationItem& item, const QString& fallback);
    int includedCount() const;
    int skippedCount() const;
    const QSet<QUuid>& skippedIDs() const { return skippedIDs_; }
    const FileOperationPlan& plan() const { return plan_; }
    void setIncluded(const QUuid& item, bool included);

    void confirm();
    void cancel();
    bool cancelActionEnabled() const override;
    void performCancelAction() override { cancel(); }

    SheetHeading* heading() const { return heading_; }
    QWidget* warningsBox() const { return warnings_; }
    // The warnings' lines, made for those in view (none without warnings).
    LazyRowList* warningLines() const { return warningLines_; }
    LazyRowList* list() const { return list_; }
    QLabel* countLine() const { return count_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    QProgressBar* spinner() const { return spinner_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void focusFirstToggle();
    QWidget* makeRow(int index, QWidget* parent);
    void updateRow(int index, QWidget* row);
    int estimatedHeight(int index) const;
    QWidget* warningLine(const QString& warning, QWidget* parent);
    void showState();

    QPointer<AppModel> app_;
    FileOperationPlan plan_;
    QSet<QUuid> skippedIDs_;
    SheetHeading* heading_;
    QWidget* warnings_ = nullptr;
    LazyRowList* warningLines_ = nullptr;
    int plannedSkips_ = 0;  // items with a skip reason from planning
    int nameHeight_ = 0;
    int smallHeight_ = 0;
    LazyRowList* list_;
    QLabel* count_;
    QProgressBar* spinner_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

} // namespace dozi
