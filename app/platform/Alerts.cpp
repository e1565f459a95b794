#include "platform/Alerts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace dozi {

void Alerts::inform(QWidget* parent, const QString& message, const QString& text)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setAccessibleName(message);
    usePlainText(&box);
    box.exec();
}

void Alerts::usePlainText(QMessageBox* box)
{
    box->setTextFormat(Qt::PlainText);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

int QtModalAlerts::run(const ModalAlert& alert)
{
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Dozi"));
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    box.setAccessibleName(alert.message);
    // Names of the user's files and applications appear in these texts: never read as markup.
    Alerts::usePlainText(&box);
    std::vector<QPushButton*> buttons;
    for (const QString& title : alert.buttons) {
        QPushButton* button = box.addButton(title, QMessageBox::AcceptRole);
        button->setAccessibleName(title);
        buttons.push_back(button);
    }
    if (alert.defaultButton >= 0 && size_t(alert.defaultButton) < buttons.size())
        box.setDefaultButton(buttons[size_t(alert.defaultButton)]);
    box.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return chosen == buttons.end() ? -1 : int(chosen - buttons.begin());
}

} // namespace dozi
