#include "ui/kit/FitScrollArea.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace dozi {

FitScrollArea::FitScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (content)
        setContent(content);
}

QWidget* FitScrollArea::setContent(QWidget* content)
{
    QWidget* before = takeWidget();
    if (before)
        before->removeEventFilter(this);
    if (content) {
        content->setAutoFillBackground(false);
        setWidget(content);
        // A change of the content's size hint (a row shown, a text wrapped) asks again.
        content->installEventFilter(this);
    }
    updateGeometry();
    return before;
}

void FitScrollArea::setShrinkableTo(int height)
{
    shrinkableTo_ = std::max(0, height);
    updateGeometry();
}

QSize FitScrollArea::sizeHint() const
{
    const QWidget* content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    QSize wanted = content->sizeHint().expandedTo(content->minimumSizeHint());
    // Text that wraps is as tall as its width makes it.
    if (content->hasHeightForWidth() && width() > 0)
        wanted.setHeight(std::max(wanted.height(), content->heightForWidth(viewport()->width())));
    return wanted + QSize(frame, frame);
}

QSize FitScrollArea::minimumSizeHint() const
{
    const QWidget* content = widget();
    const int frame = 2 * frameWidth();
    const int width = content ? content->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() : 0;
    const int height = std::min(shrinkableTo_, sizeHint().height() - frame);
    return {width + frame, std::max(0, height) + frame};
}

bool FitScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace dozi
