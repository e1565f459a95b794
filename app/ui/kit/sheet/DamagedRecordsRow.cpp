#include "ui/kit/sheet/DamagedRecordsRow.h"

#include "ui/kit/sheet/SheetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace dozi {

using SheetStyle::Colour;

DamagedRecordsRow::DamagedRecordsRow(const QString& accessibleName, QWidget* parent)
    : QWidget(parent),
      label_(SheetStyle::label(QString(), 11, QFont::Normal, Colour::secondaryInk, this)),
      remove_(SheetStyle::button(QStringLiteral("Remove Damaged Record…"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SheetStyle::symbolLabel(QStringLiteral("exclamationmark.triangle"), 14, Colour::secondaryInk, this),
                      0, Qt::AlignTop);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setAccessibleName(accessibleName);
    layout->addWidget(label_, 1);
    remove_->setAccessibleName(remove_->text());
    layout->addWidget(remove_, 0, Qt::AlignTop);
    connect(remove_, &QPushButton::clicked, this, [this] {
        // A list may build this row anew while the question is open: the question belongs to
        // the window, and the answer is acted on without the row.
        const std::function<void()> act = remove;
        QMessageBox confirm(QMessageBox::Warning, QStringLiteral("Remove Damaged Record?"),
                            removalText ? removalText() : QString(), QMessageBox::Cancel, window());
        // Record names and reasons are data: shown as they are.
        confirm.setTextFormat(Qt::PlainText);
        QPushButton* removing = confirm.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
        confirm.setDefaultButton(QMessageBox::Cancel);
        confirm.exec();
        if (confirm.clickedButton() == removing && act)
            act();
    });
}

void DamagedRecordsRow::setText(const QString& text)
{
    label_->setText(text);
    // Named for what it is; the records themselves are its description.
    label_->setAccessibleDescription(text);
}

} // namespace dozi
