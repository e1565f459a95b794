#pragma once

#include <QString>
#include <QStringList>

namespace dozi {

// A modal alert: its message, informative text and buttons in order (the first is the
// default unless another is named).
struct ModalAlert {
    QString message;
    QString informativeText;
    QStringList buttons;
    int defaultButton = 0;
};

// Runs alerts modally; answers the index of the button chosen (-1 when closed otherwise).
class ModalAlerts {
public:
    virtual ~ModalAlerts() = default;
    virtual int run(const ModalAlert& alert) = 0;
};

} // namespace dozi
