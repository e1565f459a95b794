#pragma once

#include <QColor>
#include <QRectF>

#include <functional>

class QPainter;

namespace dozi {

// The painted background of one item: its selection, hover and press highlight. The fill
// colour animates between highlights; the view's one timer repaints while `animating`.
class FileCellView {
public:
    struct Highlight {
        QColor fill;
        QColor stroke;
        double lineWidth = 0.75;
    };

    bool selected = false;
    bool hovered = false;
    bool pressed = false;
    bool isFolder = false;
    std::function<void()> onPress;

    // The fill and stroke the state asks for under the appearance and contrast.
    static Highlight target(bool selected, bool hovered, bool pressed, bool isFolder, bool dark, bool contrast);

    // Takes the state's highlight, fading the fill from the one on screen for `duration`
    // seconds unless that is 0 or motion is reduced. `now` in seconds, monotonic.
    void updateHighlight(double duration, bool dark, double now);
    Highlight current(double now) const;
    bool animating(double now) const { return duration_ > 0 && now < start_ + duration_; }

    // Fill and stroke: the bounds inset by 1, corner radius 9.
    void paint(QPainter& painter, const QRectF& bounds, double now) const;
    // That shape drawn directly; paint copies it from a cached picture.
    static void paintShape(QPainter& painter, const QRectF& bounds, const Highlight& shown);
    // The accessibility press: runs `onPress`; false when none is set.
    bool performPress() const;

private:
    Highlight target_;
    QColor from_;
    double start_ = 0;
    double duration_ = 0;
};

} // namespace dozi
