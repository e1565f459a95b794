/*
 * Fills a dialog from a plan in its constructor; the plan is read there and not kept, so later
 * changes to it do not show.
 */
#include "ui/standins/OperationReviewView.h"

#include "state/StatusLine.h"
#include "ui/kit/DisplayNames.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace dozi {

OperationReviewView::OperationReviewView(AppModel* app, const FileOperationPlan& plan, QWidget* parent)
    : QDialog(parent), app_(app)
{
    setWindowTitle(QStringLiteral("Review"));
    setAccessibleName(QStringLiteral("Review"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(StatusLine::displayName(plan.kind) + QStringLiteral(" · ")
                                     + countText(qint64(plan.items.size()), QStringLiteral("item"),
                                                 QStringLiteral("items")),
                                 this));
    // One label for each warning, in the plan's order; without warnings the summary is followed
    // directly by the button.
    for (const QString& warning : plan.warnings)
        layout->addWidget(new QLabel(warning, this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // The button box only emits a signal; this connection is what closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace dozi
