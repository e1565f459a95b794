#include "ui/sheets/SheetStyle.h"

#include "ui/kit/SymbolImages.h"

#include <QEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <array>

namespace dozi::SheetStyle {

namespace {

struct Pair {
    QRgb dark;
    QRgb light;
    double alpha;
};

// The theme's palette, by role; one place to point at the theme's own table.
constexpr std::array<Pair, 12> palette{{
    {0x2D2D2B, 0xF9F9F7, 1.0},   // canvas
    {0x272725, 0xEFEFEB, 1.0},   // sidebar
    {0x353532, 0xF3F3EF, 1.0},   // card
    {0x3D3D39, 0xFDFDFA, 1.0},   // cardElevated
    {0x55554E, 0xD9D9D1, 1.0},   // border
    {0xF9F9F7, 0x2D2D2B, 1.0},   // ink
    {0xBCBCB5, 0x686861, 1.0},   // secondaryInk
    {0xCC7D5E, 0xCC7D5E, 1.0},   // accent
    {0xE4AA91, 0x9A4F36, 1.0},   // accentText
    {0x2D2D2B, 0x2D2D2B, 1.0},   // onAccent
    {0xCC7D5E, 0xCC7D5E, 0.2},   // selection
    {0xF9F9F7, 0x2D2D2B, 0.045}, // hover
}};

// Re-resolves a widget's text colour when the application's appearance changes.
class ColourFollower : public QObject {
public:
    ColourFollower(QWidget* widget, Colour role) : QObject(widget), widget_(widget), role_(role)
    {
        widget->installEventFilter(this);
        apply();
    }
    void setRole(Colour role)
    {
        role_ = role;
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        QPalette p = widget_->palette();
        const QColor c = colour(role_, widget_);
        p.setColor(QPalette::WindowText, c);
        p.setColor(QPalette::Text, c);
        p.setColor(QPalette::ButtonText, c);
        widget_->setPalette(p);
    }

    QWidget* widget_;
    Colour role_;
};

// The sheet's own surface and text, again on every appearance change.
class SheetLook : public QObject {
public:
    explicit SheetLook(QWidget* sheet) : QObject(sheet), sheet_(sheet)
    {
        sheet->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == sheet_ && event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        // Judge the appearance by the application's palette, not by our own canvas.
        QPalette p = sheet_->parentWidget() ? sheet_->parentWidget()->palette() : QPalette();
        const bool dark = p.color(QPalette::Window).lightness() < 128;
        p.setColor(QPalette::Window, colour(Colour::canvas, dark));
        p.setColor(QPalette::WindowText, colour(Colour::ink, dark));
        p.setColor(QPalette::Text, colour(Colour::ink, dark));
        p.setColor(QPalette::Highlight, colour(Colour::accent, dark));
        p.setColor(QPalette::Link, colour(Colour::accentText, dark));
        sheet_->setPalette(p);
        sheet_->setAutoFillBackground(true);
    }

    QWidget* sheet_;
};

} // namespace

bool isDark(const QWidget* where)
{
    const QPalette p = where ? where->palette() : QPalette();
    return p.color(QPalette::Window).lightness() < 128;
}

QColor colour(Colour role, bool dark)
{
    const Pair& pair = palette[size_t(role)];
    QColor c = QColor::fromRgb(dark ? pair.dark : pair.light);
    c.setAlphaF(float(pair.alpha));
    return c;
}

QColor colour(Colour role, const QWidget* where) { return colour(role, isDark(where)); }

QColor warning() { return QColor(0xFF, 0x95, 0x00); }
QColor failure() { return QColor(0xE0, 0x3E, 0x36); }

QFont font(double pixels, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(int(pixels + 0.5));
    f.setWeight(weight);
    return f;
}

QFont monospaceFont(double pixels)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(int(pixels + 0.5));
    f.setWeight(QFont::Normal);
    return f;
}

QLabel* label(const QString& text, double pixels, QFont::Weight weight, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font(pixels, weight));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* label(const QString& text, double pixels, QFont::Weight weight, Colour role, QWidget* parent)
{
    QLabel* l = label(text, pixels, weight, parent);
    setColour(l, role);
    return l;
}

void setColour(QWidget* widget, Colour role)
{
    if (auto* follower = widget->findChild<ColourFollower*>(QString(), Qt::FindDirectChildrenOnly)) {
        follower->setRole(role);
        return;
    }
    new ColourFollower(widget, role);
}

void setColour(QWidget* widget, const QColor& c)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    widget->setPalette(p);
}

QPixmap symbol(const QString& name, int pixels, const QColor& c)
{
    // The theme's one-colour form of the icon takes the tint cleanly.
    const QString themeName = SymbolImages::themeName(name);
    SymbolImages::icon(name); // registers the pictures and the theme first
    const QString symbolic = themeName + QStringLiteral("-symbolic");
    const QIcon icon = !themeName.isEmpty() && QIcon::hasThemeIcon(symbolic) ? QIcon::fromTheme(symbolic)
                                                                              : SymbolImages::icon(name);
    QPixmap picture = icon.pixmap(pixels, pixels);
    if (picture.isNull())
        return picture;
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), c);
    return picture;
}

QLabel* symbolLabel(const QString& name, int pixels, Colour role, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(symbol(name, pixels, colour(role, parent)));
    l->setFixedSize(pixels, pixels);
    return l;
}

QPushButton* primaryButton(const QString& text, QWidget* parent)
{
    // Stands for the theme's primary button until it is in the kit.
    auto* b = new QPushButton(text, parent);
    b->setDefault(true);
    b->setMinimumSize(64, 30);
    b->setFont(font(13, QFont::DemiBold));
    b->setStyleSheet(QStringLiteral("QPushButton { background: #CC7D5E; color: #2D2D2B; border-radius: 8px;"
                                    " padding: 0 14px; border: 1px solid rgba(0,0,0,33); }"
                                    "QPushButton:disabled { background: palette(button); color: palette(mid); }"));
    return b;
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

void applySheetLook(QWidget* sheet)
{
    if (!sheet->findChild<SheetLook*>(QString(), Qt::FindDirectChildrenOnly))
        new SheetLook(sheet);
}

} // namespace dozi::SheetStyle
