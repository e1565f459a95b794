/*
 * Builds a fixed-width sheet with a heading above a right-aligned Close button, for sheets that
 * have no content of their own. A subclass passes its title and symbol to the base constructor and
 * adds nothing else. The widget does not close itself: the button asks the window model to clear
 * its current sheet.
 */
#include "ui/standins/PlaceholderSheets.h"

#include "state/AppModel.h"
#include "ui/sheets/SheetHeading.h"
#include "ui/sheets/SheetStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

PlaceholderSheet::PlaceholderSheet(AppModel* app, const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent), app_(app)
{
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(24);
    layout->addWidget(new SheetHeading(title, QString(), symbol, this));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* close = SheetStyle::primaryButton(QStringLiteral("Close"), this);
    close->setAccessibleName(close->text());
    // The model is held through a guarded pointer, so a click after it is destroyed does nothing.
    connect(close, &QPushButton::clicked, this, [this] {
        if (app_)
            app_->setSheet(std::nullopt);
    });
    row->addWidget(close);
    layout->addLayout(row);
}

SmartCleanView::SmartCleanView(AppModel* app, QWidget* parent)
    : PlaceholderSheet(app, QStringLiteral("Smart Clean"), QStringLiteral("sparkles"), parent)
{
}

} // namespace dozi
