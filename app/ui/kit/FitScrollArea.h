#pragma once

#include <QScrollArea>

namespace dozi {

// A vertical scroll area around the middle of a window or sheet: it asks for its content's
// whole height, so it scrolls nothing while there is room, and gives way (scrolling) when the
// window is cut to a small screen, so the parts around it (the action buttons) stay in view.
// Plain QScrollArea caps its size hint at a few hundred pixels; this one does not.
class FitScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit FitScrollArea(QWidget* content = nullptr, QWidget* parent = nullptr);

    // Shows `content` in place of the one before, which is handed back, not deleted.
    QWidget* setContent(QWidget* content);

    // The height it may give way to; below it the window itself must be larger.
    void setShrinkableTo(int height);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int shrinkableTo_ = 60;
};

} // namespace dozi
