#pragma once

#include <QString>

class QWidget;

namespace dozi {

// Modal message boxes over a window (or free-standing with no parent).
struct Alerts {
    // One OK button; returns when it is closed.
    static void inform(QWidget* parent, const QString& message, const QString& text);
};

} // namespace dozi
