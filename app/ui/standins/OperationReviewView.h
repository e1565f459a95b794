#pragma once

// Stand-in for the operation review sheet: shows the plan's kind, item count and warnings and
// can only be cancelled; it never runs a plan.

#include "operations/FileOperationPlan.h"
#include "state/AppModel.h"

#include <QDialog>
#include <QPointer>

namespace dozi {

class OperationReviewView : public QDialog {
    Q_OBJECT

public:
    OperationReviewView(AppModel* app, const FileOperationPlan& plan, QWidget* parent = nullptr);

private:
    QPointer<AppModel> app_;
};

} // namespace dozi
