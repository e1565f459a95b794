#include "ui/theme/DoziTheme.h"

namespace dozi {

namespace {

constexpr std::array<DoziColor, 12> table{{
    {"Dozi.canvas", 0x2D2D2B, 0xF9F9F7, 1.0},
    {"Dozi.sidebar", 0x272725, 0xEFEFEB, 1.0},
    {"Dozi.card", 0x353532, 0xF3F3EF, 1.0},
    {"Dozi.cardElevated", 0x3D3D39, 0xFDFDFA, 1.0},
    {"Dozi.border", 0x55554E, 0xD9D9D1, 1.0},
    {"Dozi.ink", 0xF9F9F7, 0x2D2D2B, 1.0},
    {"Dozi.secondaryInk", 0xBCBCB5, 0x686861, 1.0},
    {"Dozi.accent", 0xCC7D5E, 0xCC7D5E, 1.0},
    {"Dozi.accentText", 0xE4AA91, 0x9A4F36, 1.0},
    {"Dozi.onAccent", 0x2D2D2B, 0x2D2D2B, 1.0},
    {"Dozi.selection", 0xCC7D5E, 0xCC7D5E, 0.2},
    {"Dozi.hover", 0xF9F9F7, 0x2D2D2B, 0.045},
}};

bool effectiveDarkFlag = false;

// A translucent colour laid over an opaque one, for palette roles Qt draws without blending.
QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

} // namespace

QColor DoziColor::resolved(bool dark) const
{
    QColor color(dark ? dark_ : light_);
    color.setAlphaF(float(alpha_));
    return color;
}

QColor DoziColor::color() const { return resolved(DoziTheme::effectiveDark()); }

const std::array<DoziColor, 12>& DoziTheme::colors() { return table; }
const DoziColor& DoziTheme::canvas() { return table[0]; }
const DoziColor& DoziTheme::sidebar() { return table[1]; }
const DoziColor& DoziTheme::card() { return table[2]; }
const DoziColor& DoziTheme::cardElevated() { return table[3]; }
const DoziColor& DoziTheme::border() { return table[4]; }
const DoziColor& DoziTheme::ink() { return table[5]; }
const DoziColor& DoziTheme::secondaryInk() { return table[6]; }
const DoziColor& DoziTheme::accent() { return table[7]; }
const DoziColor& DoziTheme::accentText() { return table[8]; }
const DoziColor& DoziTheme::onAccent() { return table[9]; }
const DoziColor& DoziTheme::selection() { return table[10]; }
const DoziColor& DoziTheme::hover() { return table[11]; }

std::optional<Appearance> DoziTheme::appearance(const QString& preference)
{
    const QString lowered = preference.toLower();
    if (lowered == QLatin1String("light"))
        return Appearance::light;
    if (lowered == QLatin1String("dark"))
        return Appearance::dark;
    return std::nullopt;
}

QColor DoziTheme::cgColor(const DoziColor& color, std::optional<Appearance> appearance)
{
    return color.resolved(appearance == Appearance::dark);
}

bool DoziTheme::effectiveDark() { return effectiveDarkFlag; }

void DoziTheme::setEffectiveDark(bool dark) { effectiveDarkFlag = dark; }

QPalette DoziTheme::palette(Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    const QColor canvasColor = canvas().resolved(dark);
    const QColor cardColor = card().resolved(dark);
    const QColor elevated = cardElevated().resolved(dark);
    const QColor inkColor = ink().resolved(dark);
    const QColor secondary = secondaryInk().resolved(dark);
    const QColor borderColor = border().resolved(dark);
    const QColor sidebarColor = sidebar().resolved(dark);

    QPalette palette;
    palette.setColor(QPalette::Window, canvasColor);
    palette.setColor(QPalette::WindowText, inkColor);
    palette.setColor(QPalette::Base, cardColor);
    palette.setColor(QPalette::AlternateBase, sidebarColor);
    palette.setColor(QPalette::Text, inkColor);
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Button, elevated);
    palette.setColor(QPalette::ButtonText, inkColor);
    palette.setColor(QPalette::BrightText, accentText().resolved(dark));
    palette.setColor(QPalette::ToolTipBase, elevated);
    palette.setColor(QPalette::ToolTipText, inkColor);
    // Qt draws the highlight opaque: the selection's 20 % accent laid over the card.
    palette.setColor(QPalette::Highlight, over(selection().resolved(dark), cardColor));
    palette.setColor(QPalette::HighlightedText, inkColor);
    palette.setColor(QPalette::Link, accentText().resolved(dark));
    palette.setColor(QPalette::LinkVisited, accentText().resolved(dark));
    // Fusion's bevels and frames.
    palette.setColor(QPalette::Light, dark ? elevated.lighter(115) : QColor(Qt::white));
    palette.setColor(QPalette::Midlight, elevated);
    palette.setColor(QPalette::Mid, borderColor);
    palette.setColor(QPalette::Dark, borderColor.darker(dark ? 130 : 115));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, over(selection().resolved(dark), cardColor));
    return palette;
}

bool DoziTheme::isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

} // namespace dozi
