#include "ui/window/PathBar.h"

#include "ui/kit/Typography.h"
#include "ui/standins/ThemeColors.h"
#include "ui/window/MainWindowView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace dozi {

PathBar::PathBar(MainWindowView* window, QWidget* parent) : QWidget(parent), window_(window), field_(new QLineEdit(this))
{
    setAccessibleName(QStringLiteral("Path bar"));
    field_->setAccessibleName(QStringLiteral("Path"));
    field_->setFont(Typography::monospaced(13));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->addWidget(field_, 1);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (window_)
            window_->setPathText(text);
    });
}

void PathBar::refresh()
{
    if (window_ && field_->text() != window_->pathText())
        field_->setText(window_->pathText());
}

bool PathBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && window_) {
        window_->setEditingPath(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PathBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::card());
}

} // namespace dozi
