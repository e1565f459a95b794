#pragma once

#include "state/services/ModalAlert.h"

#include <QString>

class QMessageBox;
class QWidget;

namespace dozi {

// Modal message boxes over a window (or free-standing with no parent).
struct Alerts {
    // One OK button; returns when it is closed.
    static void inform(QWidget* parent, const QString& message, const QString& text);
    // The box's message and informative text as plain text: names in them are never markup.
    static void usePlainText(QMessageBox* box);
};

// The application's modal alerts as message boxes over the active window.
class QtModalAlerts : public ModalAlerts {
public:
    int run(const ModalAlert& alert) override;
};

} // namespace dozi
