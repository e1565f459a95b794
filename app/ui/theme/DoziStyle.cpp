#include "ui/theme/DoziStyle.h"

#include "ui/theme/DoziTheme.h"

#include <QStyleFactory>
#include <QStyleOption>

#include <memory>

namespace dozi {

DoziStyle::DoziStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void DoziStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    if (!indicator || !option || !DoziTheme::isDark(option->palette))
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Fusion outlines with the window colour darkened by 140 %: give it a window colour whose
    // darkened shade is the palette's secondary ink.
    std::unique_ptr<QStyleOption> shown(option->type == QStyleOption::SO_Button
                                            ? new QStyleOptionButton(*qstyleoption_cast<const QStyleOptionButton*>(option))
                                            : new QStyleOption(*option));
    shown->palette.setColor(QPalette::Window, option->palette.color(QPalette::PlaceholderText).lighter(140));
    QProxyStyle::drawPrimitive(element, shown.get(), painter, widget);
}

} // namespace dozi
