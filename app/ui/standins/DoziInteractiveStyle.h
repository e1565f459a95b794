#pragma once

#include <QAbstractButton>

namespace dozi {

// The shared hover-aware button: its own content, and behind it a rounded rectangle (radius 8)
// filled with the accent at 12 % while pressed and 5.5 % while hovered.
class DoziInteractiveStyle : public QAbstractButton {
    Q_OBJECT

public:
    explicit DoziInteractiveStyle(QWidget* parent = nullptr);
    static constexpr double radius = 8;
    static constexpr double pressedOpacity = 0.12;
    static constexpr double hoveredOpacity = 0.055;

    bool hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool hovered_ = false;
};

} // namespace dozi
