#pragma once

#include "ui/kit/sheet/SheetStyle.h"

#include <QWidget>

#include <optional>

namespace dozi {

// A rounded rectangle in one of the theme's colours behind a view's cards, rows and tiles.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    // How the shape meets the widget's edge: filling it to the edge, half a point inside it,
    // or half a point inside and outlined by a one-point border.
    enum class Edge { flush, inset, outlined };

    RoundedPanel(SheetStyle::Colour fill, double radius, Edge edge, QWidget* parent = nullptr);

    SheetStyle::Colour fill() const { return fill_; }
    void setFill(SheetStyle::Colour fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SheetStyle::Colour fill_;
    double radius_;
    Edge edge_;
};

} // namespace dozi
