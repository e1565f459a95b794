#include "ui/kit/sheet/SheetStyle.h"

#include "ui/kit/Typography.h"

#include "ui/kit/SymbolImages.h"
#include "ui/theme/DoziMaterialBackground.h"
#include "ui/theme/DoziPrimaryButton.h"
#include "ui/theme/DoziTheme.h"

#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QToolButton>
#include <QPushButton>
#include <QWidget>


namespace dozi::SheetStyle {

namespace {

const DoziColor& themeColour(Colour role)
{
    switch (role) {
    case Colour::canvas: return DoziTheme::canvas();
    case Colour::sidebar: return DoziTheme::sidebar();
    case Colour::card: return DoziTheme::card();
    case Colour::cardElevated: return DoziTheme::cardElevated();
    case Colour::border: return DoziTheme::border();
    case Colour::ink: return DoziTheme::ink();
    case Colour::secondaryInk: return DoziTheme::secondaryInk();
    case Colour::accent: return DoziTheme::accent();
    case Colour::accentText: return DoziTheme::accentText();
    case Colour::onAccent: return DoziTheme::onAccent();
    case Colour::selection: return DoziTheme::selection();
    case Colour::hover: return DoziTheme::hover();
    }
    return DoziTheme::ink();
}

// The helpers below carry no meta-object of their own, so findChild by type would match any child
// (a layout, a label): each is found by its object name instead.
const char* const colourFollowerName = "dozi.colourFollower";
const char* const sheetLookName = "dozi.sheetLook";

template<typename Helper>
Helper* helperOf(QWidget* widget, const char* name)
{
    return static_cast<Helper*>(widget->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly));
}

// Re-resolves a widget's text colour when the application's appearance changes.
class ColourFollower : public QObject {
public:
    ColourFollower(QWidget* widget, Colour role) : QObject(widget), widget_(widget), role_(role)
    {
        setObjectName(QString::fromLatin1(colourFollowerName));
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
        // The sheet's own palette may change after ours on an appearance change, so follow it too.
        if (watched == widget_
            && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        QPalette p = widget_->palette();
        const QColor c = colour(role_, widget_);
        if (p.color(QPalette::WindowText) == c && p.color(QPalette::Text) == c && p.color(QPalette::ButtonText) == c)
            return;  // setting it again would send another PaletteChange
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
        setObjectName(QString::fromLatin1(sheetLookName));
        sheet->installEventFilter(this);
        // A sheet inside a window (its dialog) has the palette set on it, and so no longer
        // takes the window's: the window's own appearance switch is followed here.
        if (QWidget* window = sheet->window(); window != sheet) {
            window_ = window;
            window->installEventFilter(this);
        }
        apply(DoziTheme::effectiveDark());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Judged by the application's appearance when that changes, not by our own canvas nor
        // by the window's palette, which may still be the old one while the change reaches it;
        // by the window's palette when the window's own appearance is set after it.
        if (watched == sheet_ && event->type() == QEvent::ApplicationPaletteChange)
            apply(DoziTheme::effectiveDark());
        else if (window_ && watched == window_.data() && event->type() == QEvent::PaletteChange)
            apply(DoziTheme::isDark(window_->palette()));
        return false;
    }

private:
    void apply(bool dark)
    {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, colour(Colour::canvas, dark));
        p.setColor(QPalette::WindowText, colour(Colour::ink, dark));
        p.setColor(QPalette::Text, colour(Colour::ink, dark));
        p.setColor(QPalette::Highlight, colour(Colour::accent, dark));
        p.setColor(QPalette::Link, colour(Colour::accentText, dark));
        sheet_->setPalette(p);
        sheet_->setAutoFillBackground(true);
    }

    QWidget* sheet_;
    QPointer<QWidget> window_;
};

// The installed one-colour picture of a theme icon ("name-symbolic"), or empty.
QString symbolicFile(const QString& themeName)
{
    static QHash<QString, QString> found;
    if (themeName.isEmpty())
        return {};
    const auto known = found.constFind(themeName);
    if (known != found.constEnd())
        return *known;
    QString path;
    const QStringList roots = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                        QStringLiteral("icons/Adwaita/scalable"),
                                                        QStandardPaths::LocateDirectory);
    for (const QString& root : roots + QStringList{QStringLiteral("/usr/share/icons/Adwaita/scalable")}) {
        for (const QString& context : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString candidate = root + QLatin1Char('/') + context + QLatin1Char('/') + themeName
                                      + QStringLiteral("-symbolic.svg");
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (!path.isEmpty())
            break;
    }
    found.insert(themeName, path);
    return path;
}

} // namespace

bool isDark(const QWidget* where) { return where ? DoziTheme::isDark(where->palette()) : DoziTheme::effectiveDark(); }

QColor colour(Colour role, bool dark) { return themeColour(role).resolved(dark); }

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

QFont monospaceFont(double pixels) { return Typography::monospaced(pixels); }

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

QLabel* namedLabel(const QString& text, double pixels, QFont::Weight weight, Colour role, QWidget* parent)
{
    QLabel* l = label(text, pixels, weight, role, parent);
    l->setAccessibleName(text);
    return l;
}

void setNamedText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleName(text);
}

void setColour(QWidget* widget, Colour role)
{
    if (auto* follower = helperOf<ColourFollower>(widget, colourFollowerName)) {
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
    // Rows made while a long list scrolls ask for the same few symbols again and again.
    const QString key = QStringLiteral("dozi-symbol:%1:%2:%3").arg(name).arg(pixels).arg(c.rgba(), 0, 16);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    // Our own drawing where there is one (the theme's nearest icon means something else), else
    // the theme's one-colour form of the icon, which takes the tint cleanly.
    const QString own = SymbolImages::ownPicture(name);
    const QString symbolic = own.isEmpty() ? symbolicFile(SymbolImages::themeName(name)) : QString();
    const QIcon icon = !symbolic.isEmpty() ? QIcon(symbolic) : SymbolImages::icon(name);
    picture = icon.pixmap(pixels, pixels);
    if (picture.isNull())
        return picture;
    {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(picture.rect(), c);
    }
    QPixmapCache::insert(key, picture);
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
    auto* b = new DoziPrimaryButton(text, parent);
    b->setDefault(true);
    return b;
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

QToolButton* disclosureButton(const QString& text, bool open, QWidget* parent)
{
    auto* toggle = new QToolButton(parent);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    toggle->setChecked(open);
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setText(text);
    toggle->setAccessibleName(text);
    return toggle;
}

QPushButton* reviewButton(const QString& text, QWidget* parent)
{
    QPushButton* b = primaryButton(text, parent);
    b->setAccessibleName(text);
    b->setDefault(false);
    b->setAutoDefault(false);
    return b;
}

QWidget* busyLine(const QString& text, QSize bar, const QString& barName, Colour role, QWidget* parent)
{
    auto* shown = new QWidget(parent);
    auto* line = new QHBoxLayout(shown);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* busy = new QProgressBar(shown);
    makeBusyBar(busy, bar, barName);
    line->addWidget(busy);
    line->addWidget(namedLabel(text, 11, QFont::Normal, role, shown));
    return shown;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    setColour(line, Colour::border);
    return line;
}

void makeBusyBar(QProgressBar* bar, QSize size, const QString& accessibleName)
{
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    bar->setAccessibleName(accessibleName);
}

void applySheetLook(QWidget* sheet)
{
    if (helperOf<SheetLook>(sheet, sheetLookName))
        return;
    new SheetLook(sheet);
    DoziMaterialBackground::install(sheet, DoziTheme::nativeCanvas(), 0.94);
}

} // namespace dozi::SheetStyle
