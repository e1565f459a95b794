#include "ui/kit/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <cmath>

namespace dozi {

SelectableText::SelectableText(const QString& text, QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Transparent without a style sheet: a style sheet's widget keeps the ink it was polished
    // with when the appearance switches.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setText(text);
}

void SelectableText::setText(const QString& text)
{
    if (text == toPlainText())
        return;
    setPlainText(text);
    setAccessibleName(text);
    updateGeometry();
}

void SelectableText::setLineLimit(int lines)
{
    lineLimit_ = qMax(0, lines);
    updateGeometry();
}

int SelectableText::heightForWidth(int width) const
{
    QTextDocument* measured = document()->clone();
    measured->setTextWidth(qMax(1, width));
    int height = int(std::ceil(measured->size().height()));
    delete measured;
    if (lineLimit_ > 0)
        height = qMin(height, fontMetrics().lineSpacing() * lineLimit_);
    return qMax(height, fontMetrics().height());
}

QSize SelectableText::sizeHint() const { return {200, heightForWidth(width() > 0 ? width() : 200)}; }

QSize SelectableText::minimumSizeHint() const { return {1, fontMetrics().height()}; }

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    updateGeometry();
}

} // namespace dozi
