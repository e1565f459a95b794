#include "ui/theme/DoziStyle.h"
#include "ui/theme/DoziTheme.h"

#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <memory>

using namespace dozi;

namespace {

// Whether the drawn indicator shows a pixel within a few steps of `colour`.
bool shows(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            if (std::abs(seen.red() - colour.red()) <= 6 && std::abs(seen.green() - colour.green()) <= 6
                && std::abs(seen.blue() - colour.blue()) <= 6)
                return true;
        }
    return false;
}

QImage drawn(const QStyle& style, QStyle::PrimitiveElement element, const QStyleOption& option)
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    style.drawPrimitive(element, &option, &painter, nullptr);
    painter.end();
    return image;
}

} // namespace

// In the dark appearance a check box's outline is the secondary ink. Whatever the type of the
// option that asks for an indicator, the shade is applied to a copy of that type: the drawing
// differs from the base style's wherever the base style draws anything.
TEST(DoziStyle, DarkIndicatorsAreOutlinedInTheSecondaryInk)
{
    const QPalette dark = DoziTheme::palette(Appearance::dark);
    const QColor outline = dark.color(QPalette::PlaceholderText).lighter(140).darker(140);
    DoziStyle style;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QStyleOptionButton button;
    button.text = QStringLiteral("Show Hidden Files");
    QStyleOptionMenuItem item;
    item.text = QStringLiteral("Show Hidden Files");
    QStyleOption plain;
    for (QStyleOption* option : std::initializer_list<QStyleOption*>{&button, &item, &plain}) {
        option->rect = QRect(2, 2, 16, 16);
        option->palette = dark;
        option->state = QStyle::State_Enabled | QStyle::State_Off;
    }
    EXPECT_TRUE(shows(drawn(style, QStyle::PE_IndicatorCheckBox, button), outline));
    EXPECT_FALSE(shows(drawn(*fusion, QStyle::PE_IndicatorCheckBox, button), outline));

    for (QStyle::PrimitiveElement element : {QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorRadioButton})
        for (const QStyleOption* option : std::initializer_list<const QStyleOption*>{&button, &item, &plain}) {
            const QImage base = drawn(*fusion, element, *option);
            QImage nothing(base.size(), base.format());
            nothing.fill(Qt::transparent);
            if (base == nothing)
                EXPECT_EQ(drawn(style, element, *option), base) << element << " " << option->type;
            else
                EXPECT_NE(drawn(style, element, *option), base) << element << " " << option->type;
        }
}
