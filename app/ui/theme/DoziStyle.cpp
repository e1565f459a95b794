#include "ui/theme/DoziStyle.h"

#include "ui/theme/DoziTheme.h"

#include <QStyleFactory>
#include <QStyleOption>

namespace dozi {

DoziStyle::DoziStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

namespace {

// Draws the indicator with a copy of its option whose window colour is `window`. The copy is of
// the option's own type, on the stack: style options have no virtual destructor, and a copy
// sliced to its base would hand the style a smaller object than its type says.
template<typename Option>
void drawWithWindow(const QProxyStyle* style, QStyle::PrimitiveElement element, const QStyleOption* option,
                    const QColor& window, QPainter* painter, const QWidget* widget)
{
    Option shown(*static_cast<const Option*>(option));
    shown.palette.setColor(QPalette::Window, window);
    style->QProxyStyle::drawPrimitive(element, &shown, painter, widget);
}

} // namespace

void DoziStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    if (!indicator || !option || !DoziTheme::isDark(option->palette))
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Fusion outlines with the window colour darkened by 140 %: give it a window colour whose
    // darkened shade is the palette's secondary ink.
    const QColor window = option->palette.color(QPalette::PlaceholderText).lighter(140);
    switch (option->type) {
    case QStyleOption::SO_Button:
        return drawWithWindow<QStyleOptionButton>(this, element, option, window, painter, widget);
    case QStyleOption::SO_MenuItem:
        return drawWithWindow<QStyleOptionMenuItem>(this, element, option, window, painter, widget);
    case QStyleOption::SO_ViewItem:
        return drawWithWindow<QStyleOptionViewItem>(this, element, option, window, painter, widget);
    case QStyleOption::SO_Default:
        return drawWithWindow<QStyleOption>(this, element, option, window, painter, widget);
    default:
        // An option of a type not copied here is drawn as it came.
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

} // namespace dozi
