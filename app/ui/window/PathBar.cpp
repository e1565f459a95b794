#include "ui/window/PathBar.h"

#include "ui/kit/SymbolImages.h"
#include "ui/kit/Typography.h"
#include "ui/theme/DoziTheme.h"
#include "ui/window/MainWindowView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace dozi {

namespace {

bool isCompletionKey(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !(key->modifiers() & Qt::ControlModifier);
}

} // namespace

bool PathField::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep Escape and Tab from window shortcuts while the field has them.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || isCompletionKey(key)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isCompletionKey(key)) {
            if (onComplete)
                onComplete(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            if (onEscape)
                onEscape();
            return true;
        }
    }
    return QLineEdit::event(event);
}

PathBar::PathBar(MainWindowView* window, QWidget* parent)
    : QWidget(parent), window_(window), symbol_(new QLabel(this)), field_(new PathField(this)),
      go_(new QPushButton(QStringLiteral("Go"), this)), cancel_(new QToolButton(this))
{
    setAccessibleName(QStringLiteral("Path bar"));
    symbol_->setAccessibleName(QStringLiteral("Folder"));
    field_->setAccessibleName(QStringLiteral("Path"));
    field_->setPlaceholderText(placeholder);
    field_->setFont(Typography::monospaced(12));
    // Return belongs to the field alone: "Go" is no default button, so one key press
    // navigates once.
    go_->setAutoDefault(false);
    go_->setDefault(false);
    go_->setAccessibleName(QStringLiteral("Go"));
    cancel_->setAutoRaise(true);
    cancel_->setToolTip(cancelTooltip);
    cancel_->setAccessibleName(cancelTooltip);
    cancel_->setIconSize(QSize(12, 12));
    cancel_->setFocusPolicy(Qt::NoFocus);
    tint();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->addWidget(symbol_, 0, Qt::AlignVCenter);
    layout->addWidget(field_, 1, Qt::AlignVCenter);
    layout->addWidget(go_, 0, Qt::AlignVCenter);
    layout->addWidget(cancel_, 0, Qt::AlignVCenter);

    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (window_)
            window_->setPathText(text);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (window_)
            window_->navigatePath();
    });
    connect(go_, &QPushButton::clicked, this, [this] {
        if (window_)
            window_->navigatePath();
    });
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (window_)
            window_->setEditingPath(false);
    });
    field_->onComplete = [this](bool backwards) {
        if (window_)
            window_->completePath(backwards);
    };
    field_->onEscape = [this] {
        if (window_)
            window_->setEditingPath(false);
    };
}

void PathBar::refresh()
{
    if (window_ && field_->text() != window_->pathText())
        field_->setText(window_->pathText());
}

void PathBar::tint()
{
    symbol_->setPixmap(SymbolImages::pixmap(QStringLiteral("folder"), 16, DoziTheme::secondaryInk().color(),
                                            devicePixelRatioF()));
    cancel_->setIcon(SymbolImages::tintedIcon(QStringLiteral("xmark"), 12, DoziTheme::secondaryInk().color()));
}

void PathBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        tint();
    QWidget::changeEvent(event);
}

void PathBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DoziTheme::card().color());
}

} // namespace dozi
