#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <array>
#include <optional>

class QWidget;

namespace dozi {

// A concrete appearance: what "light" and "dark" stand for. No value means "follow the
// system".
enum class Appearance { light, dark };

// One named colour of the theme: a dark and a light 24-bit sRGB value and an alpha shared by
// both. It resolves through the one effective-dark flag of the process, so a view that paints
// with it follows the appearance in force; `resolved` picks a value for a given appearance.
class DoziColor {
public:
    constexpr DoziColor(const char* name, QRgb dark, QRgb light, double alpha)
        : name_(name), dark_(dark), light_(light), alpha_(alpha)
    {
    }

    QString name() const { return QString::fromLatin1(name_); }
    QRgb darkValue() const { return dark_; }
    QRgb lightValue() const { return light_; }
    double alpha() const { return alpha_; }

    QColor resolved(bool dark) const;
    // Under the appearance in force.
    QColor color() const;
    operator QColor() const { return color(); }

private:
    const char* name_;
    QRgb dark_;
    QRgb light_;
    double alpha_;
};

// The twelve colours of the interface, the mapping from a stored appearance choice to an
// appearance, and the application palettes built from them. Main thread only.
class DoziTheme {
public:
    static const DoziColor& canvas();
    static const DoziColor& sidebar();
    static const DoziColor& card();
    static const DoziColor& cardElevated();
    static const DoziColor& border();
    static const DoziColor& ink();
    static const DoziColor& secondaryInk();
    static const DoziColor& accent();
    static const DoziColor& accentText();
    static const DoziColor& onAccent();
    static const DoziColor& selection();
    static const DoziColor& hover();

    // Qt has one colour form: the native members are the same colours.
    static const DoziColor& nativeCanvas() { return canvas(); }
    static const DoziColor& nativeSidebar() { return sidebar(); }
    static const DoziColor& nativeCard() { return card(); }
    static const DoziColor& nativeCardElevated() { return cardElevated(); }
    static const DoziColor& nativeBorder() { return border(); }
    static const DoziColor& nativeInk() { return ink(); }
    static const DoziColor& nativeSecondaryInk() { return secondaryInk(); }
    static const DoziColor& nativeAccent() { return accent(); }
    static const DoziColor& nativeAccentText() { return accentText(); }
    static const DoziColor& nativeOnAccent() { return onAccent(); }
    static const DoziColor& nativeSelection() { return selection(); }
    static const DoziColor& nativeHover() { return hover(); }

    // All twelve, in the order above.
    static const std::array<DoziColor, 12>& colors();

    // "light" and "dark" in any letter case; anything else (including "system") is none.
    static std::optional<Appearance> appearance(const QString& preference);
    // The colour as it draws under the appearance; none draws light.
    static QColor cgColor(const DoziColor& color, std::optional<Appearance> appearance);

    // The one effective-dark flag: what the application's palette currently shows.
    static bool effectiveDark();
    static void setEffectiveDark(bool dark);

    // The application palette of an appearance: canvas windows, card bases, ink text,
    // the selection as highlight, accents for links.
    static QPalette palette(Appearance appearance);
    // Whether a palette is one of the dark ones (a dark window colour).
    static bool isDark(const QPalette& palette);
};

} // namespace dozi
