/*
 * Paints a solid, palette-dependent backdrop that ignores the mouse and keyboard focus and is
 * hidden from assistive tools. The setters store a value and request a repaint, and painting asks
 * surfaceColor for the colour. Only the tint and the palette decide that colour, because its alpha
 * is forced to 1.
 */
#include "ui/theme/DoziMaterialView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

namespace dozi {

namespace {

// A backdrop is no element of the accessibility tree: no role, no name, invisible.
class MaterialAccessible : public QAccessibleWidget {
public:
    explicit MaterialAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return QString(); }
};

// Qt offers each class name to the installed factories in turn. Returning null for other classes
// leaves them to the remaining factories and their usual interfaces.
QAccessibleInterface* materialAccessible(const QString& className, QObject* object)
{
    // The name must match the meta-object's, which includes the namespace; renaming or moving the
    // class means changing this string too.
    if (className == QLatin1String("dozi::DoziMaterialView") && object && object->isWidgetType())
        return new MaterialAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

DoziMaterialView::DoziMaterialView(QWidget* parent) : QWidget(parent), tint_(DoziTheme::nativeCanvas())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The static initialiser runs once per process, when the first view is built, so later views
    // do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(materialAccessible);
        return true;
    }();
    (void)installed;
}

void DoziMaterialView::setTint(const DoziColor& tint)
{
    tint_ = tint;
    update();
}

void DoziMaterialView::setTintOpacity(double opacity)
{
    tintOpacity_ = opacity;
    update();
}

void DoziMaterialView::setReduced(bool reduced)
{
    reduced_ = reduced;
    update();
}

QColor DoziMaterialView::surfaceColor() const
{
    // Nothing translucent can show the desktop behind a Qt window: the tint is opaque.
    QColor color = DoziTheme::cgColor(tint_, DoziTheme::isDark(palette()) ? Appearance::dark : Appearance::light);
    color.setAlphaF(1.0f);
    return color;
}

void DoziMaterialView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), surfaceColor());
}

void DoziMaterialView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The light or dark choice is made from the widget's palette, so a palette change calls for a
    // repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        update();
}

} // namespace dozi
