#include "ui/smartclean/SmartCleanLabels.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/theme/DoziTheme.h"

#include <QIcon>
#include <QLabel>
#include <QToolButton>

namespace dozi::SmartCleanLabels {

using SheetStyle::Colour;

QLabel* named(const QString& value, double pixels, QFont::Weight weight, Colour role, QWidget* parent)
{
    return SheetStyle::namedLabel(value, pixels, weight, role, parent);
}

QLabel* wrapped(const QString& value, double pixels, QFont::Weight weight, Colour role, QWidget* parent)
{
    QLabel* label = named(value, pixels, weight, role, parent);
    label->setWordWrap(true);
    return label;
}

ElidedLabel* pathLabel(const QString& path, double pixels, QWidget* parent)
{
    auto* label = new ElidedLabel(path, parent);
    label->setFont(SheetStyle::monospaceFont(pixels));
    label->setElideMode(Qt::ElideMiddle);
    label->setColor(DoziTheme::secondaryInk());
    label->setToolTip(plainToolTip(path));
    label->setAccessibleName(path);
    return label;
}

QToolButton* symbolButton(const QString& symbol, const QString& help, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(SheetStyle::symbol(symbol, 16, SheetStyle::colour(Colour::accentText, parent))));
    button->setToolTip(plainToolTip(help));
    button->setAccessibleName(name);
    return button;
}

} // namespace dozi::SmartCleanLabels
