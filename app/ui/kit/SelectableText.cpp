#include "ui/kit/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMimeData>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace dozi {

namespace {

// A zero-width space: a break opportunity that shows nothing, taken out again on copying.
constexpr QChar breakMark(0x200B);
const QString ellipsis = QStringLiteral("…");

QString withBreaks(const QString& text)
{
    QString marked;
    marked.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        marked += c;
        if (c == QLatin1Char('/'))
            marked += breakMark;
    }
    return marked;
}

QTextOption wrapOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The last line that fits `width` with an ellipsis after it: cut after its last separator or
// before its last space that leaves room, else (one unbroken word) after its last character
// that does.
QString cutLine(const QString& line, const QFontMetricsF& metrics, qreal width)
{
    auto fits = [&](int end) { return metrics.horizontalAdvance(line.left(end).trimmed() + ellipsis) <= width; };
    for (int end = line.size(); end > 0; --end) {
        const QChar before = line.at(end - 1);
        const bool boundary = before == breakMark || (end < line.size() && line.at(end).isSpace());
        if (boundary && fits(end))
            return line.left(end).trimmed() + ellipsis;
    }
    int end = line.size();
    while (end > 0 && !fits(end))
        --end;
    return line.left(end).trimmed() + ellipsis;
}

} // namespace

SelectableText::SelectableText(const QString& text, QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Transparent without a style sheet: a style sheet's widget keeps the ink it was polished
    // with when the appearance switches.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setText(text);
}

QString SelectableText::laidOut(const QString& text, const QFont& font, int width, int lines)
{
    const QString marked = withBreaks(text);
    if (lines <= 0 || width <= 0)
        return marked;
    // One pixel to spare: the document lays a line out as this layout does, rounding aside.
    const qreal room = qMax(1, width - 1);
    QTextLayout layout(marked, font);
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    int count = 0;
    int lastStart = 0;
    bool more = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        if (count == lines) {
            more = true;
            break;
        }
        lastStart = line.textStart();
        ++count;
    }
    layout.endLayout();
    if (!more)
        return marked;
    const int lastEnd = layout.lineAt(lines - 1).textStart() + layout.lineAt(lines - 1).textLength();
    return marked.left(lastStart) + cutLine(marked.mid(lastStart, lastEnd - lastStart), QFontMetricsF(font), room);
}

QString SelectableText::shownText() const
{
    QString shown = toPlainText();
    shown.remove(breakMark);
    return shown;
}

void SelectableText::setText(const QString& text)
{
    if (text == text_ && !toPlainText().isEmpty())
        return;
    text_ = text;
    setAccessibleName(text);
    showCut();
}

void SelectableText::showCut()
{
    const QString shown = laidOut(text_, font(), viewport()->width(), lineLimit_);
    if (shown != toPlainText()) {
        setPlainText(shown);
        updateGeometry();
    }
}

void SelectableText::setLineLimit(int lines)
{
    lineLimit_ = qMax(0, lines);
    showCut();
    updateGeometry();
}

int SelectableText::heightForWidth(int width) const
{
    QTextDocument* measured = document()->clone();
    measured->setPlainText(laidOut(text_, font(), width, lineLimit_));
    measured->setTextWidth(qMax(1, width));
    int height = int(std::ceil(measured->size().height()));
    // The text is cut to the limit already; a width too small to lay it out at all still
    // shows no more than the limit's lines, each as high as the document lays it.
    const QTextLayout* laid = measured->begin().layout();
    if (lineLimit_ > 0 && laid && laid->lineCount() > lineLimit_)
        height = int(std::ceil(laid->lineAt(lineLimit_ - 1).rect().bottom()));
    delete measured;
    return qMax(height, fontMetrics().height());
}

QSize SelectableText::sizeHint() const { return {200, heightForWidth(width() > 0 ? width() : 200)}; }

QSize SelectableText::minimumSizeHint() const { return {1, fontMetrics().height()}; }

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        showCut();
    updateGeometry();
}

QMimeData* SelectableText::createMimeDataFromSelection() const
{
    QString selected = textCursor().selectedText();
    selected.remove(breakMark);
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    auto* data = new QMimeData;
    data->setText(selected);
    return data;
}

} // namespace dozi
