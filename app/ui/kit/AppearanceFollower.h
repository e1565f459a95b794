#pragma once

#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;
class QWidget;

namespace dozi {

class DoziColor;

// Colours and pictures a widget keeps (a tinted icon, a colour set in its palette) were
// resolved for one appearance; these keep them following a switch of appearance while the
// window stays open.
struct AppearanceFollower {
    // Runs `apply` now and again whenever the widget's palette changes. A second call for the
    // same widget replaces the first one's `apply`; the setters below each keep their own.
    static void follow(QWidget* widget, std::function<void()> apply);
    // The button's icon: the symbol in a theme colour, tinted again on every switch.
    static void setIcon(QAbstractButton* button, const QString& symbol, int pixelSize, const DoziColor& tint);
    // The label's picture: the symbol in a theme colour, tinted again on every switch.
    static void setPixmap(QLabel* label, const QString& symbol, int pixelSize, const DoziColor& tint);
    // One palette role of the widget in a theme colour, on every switch.
    static void setRole(QWidget* widget, int role, const DoziColor& color);
};

} // namespace dozi
