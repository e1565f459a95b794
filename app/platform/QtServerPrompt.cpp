#include "platform/QtServerPrompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace dozi {

std::optional<QString> QtServerPrompt::askForAddress()
{
    QWidget* parent = parent_ ? parent_.data() : QApplication::activeWindow();
    QDialog alert(parent);
    alert.setWindowTitle(title);
    alert.setAccessibleName(title);
    auto* layout = new QVBoxLayout(&alert);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    auto* message = new QLabel(title, &alert);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* text = new QLabel(informative, &alert);
    text->setWordWrap(true);
    text->setMaximumWidth(370);
    // The accessory field: 370 × 24 and the first responder.
    auto* field = new QLineEdit(QStringLiteral("smb://"), &alert);
    field->setFixedSize(370, 24);
    field->setAccessibleName(QStringLiteral("Server address"));
    auto* buttons = new QDialogButtonBox(&alert);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* connectButton = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    connectButton->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &alert, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &alert, &QDialog::reject);
    layout->addWidget(message);
    layout->addWidget(text);
    layout->addWidget(field);
    layout->addWidget(buttons);
    field->setFocus(Qt::OtherFocusReason);
    if (alert.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

void QtServerPrompt::showInvalidAddress()
{
    QWidget* parent = parent_ ? parent_.data() : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Warning, invalidTitle, invalidTitle, QMessageBox::Ok, parent);
    box.setAccessibleName(invalidTitle);
    box.setInformativeText(example);
    box.exec();
}

} // namespace dozi
