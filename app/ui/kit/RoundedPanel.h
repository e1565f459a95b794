#pragma once

#include "ui/kit/sheet/SheetStyle.h"

#include <QWidget>

#include <optional>

namespace dozi {

// A rounded rectangle in one of the theme's colours, optionally outlined by a one-point
// border, behind the creative tools' cards, rows and tiles.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    RoundedPanel(SheetStyle::Colour fill, double radius, bool outlined, QWidget* parent = nullptr);

    SheetStyle::Colour fill() const { return fill_; }
    void setFill(SheetStyle::Colour fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SheetStyle::Colour fill_;
    double radius_;
    bool outlined_;
};

} // namespace dozi
