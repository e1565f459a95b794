/*
 * Pins the theme's colours, the reading of a stored appearance choice and the palettes built for
 * each appearance. cgColor is told which appearance to resolve for, while converting a DoziColor
 * straight to QColor depends on the last setEffectiveDark call. That setting outlives the call, so
 * a test that converts colours directly has to set it first.
 */
#include "ui/theme/DoziTheme.h"

#include <gtest/gtest.h>

using namespace dozi;

namespace {

// Holds the colour by reference, so its address can be compared with the entry in colors().
struct Row {
    const DoziColor& color;
    const char* name;
    QRgb dark;
    QRgb light;
    double alpha;
};

} // namespace

TEST(DoziTheme, TwelveColoursWithTheirDarkAndLightValues)
{
    const std::vector<Row> rows = {
        {DoziTheme::canvas(), "Dozi.canvas", 0x2D2D2B, 0xF9F9F7, 1.0},
        {DoziTheme::sidebar(), "Dozi.sidebar", 0x272725, 0xEFEFEB, 1.0},
        {DoziTheme::card(), "Dozi.card", 0x353532, 0xF3F3EF, 1.0},
        {DoziTheme::cardElevated(), "Dozi.cardElevated", 0x3D3D39, 0xFDFDFA, 1.0},
        {DoziTheme::border(), "Dozi.border", 0x55554E, 0xD9D9D1, 1.0},
        {DoziTheme::ink(), "Dozi.ink", 0xF9F9F7, 0x2D2D2B, 1.0},
        {DoziTheme::secondaryInk(), "Dozi.secondaryInk", 0xBCBCB5, 0x686861, 1.0},
        {DoziTheme::accent(), "Dozi.accent", 0xCC7D5E, 0xCC7D5E, 1.0},
        {DoziTheme::accentText(), "Dozi.accentText", 0xE4AA91, 0x9A4F36, 1.0},
        {DoziTheme::onAccent(), "Dozi.onAccent", 0x2D2D2B, 0x2D2D2B, 1.0},
        {DoziTheme::selection(), "Dozi.selection", 0xCC7D5E, 0xCC7D5E, 0.2},
        {DoziTheme::hover(), "Dozi.hover", 0xF9F9F7, 0x2D2D2B, 0.045},
    };
    // A length mismatch ends the test here, because the loop indexes both lists with the same i.
    ASSERT_EQ(DoziTheme::colors().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        // Compares addresses, not values: colors() must hand out the very objects the named
        // accessors return, in this order.
        EXPECT_EQ(&DoziTheme::colors()[i], &row.color);
        EXPECT_EQ(row.color.name(), QString::fromLatin1(row.name));
        const QColor dark = DoziTheme::cgColor(row.color, Appearance::dark);
        const QColor light = DoziTheme::cgColor(row.color, Appearance::light);
        // rgb() reports a full alpha in the top byte; the mask strips it so the six-digit table
        // value can match.
        EXPECT_EQ(dark.rgb() & 0xFFFFFF, row.dark);
        EXPECT_EQ(light.rgb() & 0xFFFFFF, row.light);
        // The tolerance leaves room for alpha rounded to eight bits: 0.045 * 255 is 11.475, and 11
        // / 255 reads back as 0.0431, off by 0.0019.
        EXPECT_NEAR(dark.alphaF(), row.alpha, 0.003);
        EXPECT_NEAR(light.alphaF(), row.alpha, 0.003);
        // No appearance draws light.
        EXPECT_EQ(DoziTheme::cgColor(row.color, std::nullopt), light);
    }
    for (const DoziColor* constant : {&DoziTheme::accent(), &DoziTheme::onAccent(), &DoziTheme::selection()})
        EXPECT_EQ(DoziTheme::cgColor(*constant, Appearance::dark), DoziTheme::cgColor(*constant, Appearance::light));
    EXPECT_EQ(&DoziTheme::nativeCanvas(), &DoziTheme::canvas());
}

TEST(DoziTheme, AppearanceForAStoredChoice)
{
    // Letter case is ignored. A null string or an unknown word gives no appearance, just as
    // "system" does.
    const std::vector<std::pair<QString, std::optional<Appearance>>> cases = {
        {QStringLiteral("Dark"), Appearance::dark}, {QStringLiteral("LIGHT"), Appearance::light},
        {QStringLiteral("dark"), Appearance::dark}, {QStringLiteral("system"), std::nullopt},
        {QString(), std::nullopt},                  {QStringLiteral("blue"), std::nullopt},
    };
    for (const auto& [preference, expected] : cases)
        EXPECT_EQ(DoziTheme::appearance(preference), expected) << preference.toStdString();
}

TEST(DoziTheme, ColoursFollowTheEffectiveAppearance)
{
    DoziTheme::setEffectiveDark(true);
    EXPECT_EQ(QColor(DoziTheme::canvas()), QColor(0x2D2D2B));
    DoziTheme::setEffectiveDark(false);
    EXPECT_EQ(QColor(DoziTheme::canvas()), QColor(0xF9F9F7));
}

TEST(DoziTheme, PalettesCarryTheTheme)
{
    const QPalette dark = DoziTheme::palette(Appearance::dark);
    const QPalette light = DoziTheme::palette(Appearance::light);
    // The expected values are canvas, ink, card and accentText from the colour table.
    EXPECT_EQ(dark.color(QPalette::Window), QColor(0x2D2D2B));
    EXPECT_EQ(light.color(QPalette::Window), QColor(0xF9F9F7));
    EXPECT_EQ(dark.color(QPalette::WindowText), QColor(0xF9F9F7));
    EXPECT_EQ(light.color(QPalette::Base), QColor(0xF3F3EF));
    EXPECT_EQ(light.color(QPalette::Link), QColor(0x9A4F36));
    EXPECT_TRUE(DoziTheme::isDark(dark));
    EXPECT_FALSE(DoziTheme::isDark(light));
}
