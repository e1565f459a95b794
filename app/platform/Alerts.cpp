#include "platform/Alerts.h"

#include <QMessageBox>

namespace dozi {

void Alerts::inform(QWidget* parent, const QString& message, const QString& text)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setAccessibleName(message);
    box.exec();
}

} // namespace dozi
