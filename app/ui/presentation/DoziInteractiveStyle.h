#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace dozi {

// The shared hover-aware borderless button: its own content, and behind it a rounded
// rectangle (radius 8) filled with the accent at 12 % while pressed and 5.5 % while hovered.
// The fill eases out over 0.08 s when pressed and 0.11 s on release and hover, at once under
// reduce motion. The whole rounded area takes the clicks.
class DoziInteractiveStyle : public QAbstractButton {
    Q_OBJECT

public:
    explicit DoziInteractiveStyle(QWidget* parent = nullptr);
    static constexpr double radius = 8;
    static constexpr double pressedOpacity = 0.12;
    static constexpr double hoveredOpacity = 0.055;
    static constexpr int pressMilliseconds = 80;
    static constexpr int releaseMilliseconds = 110;

    bool hovered() const { return hovered_; }
    // The opacity the fill is heading for, and the one shown now.
    double targetOpacity() const;
    double fillOpacity() const { return shown_; }
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void follow();

    bool hovered_ = false;
    double shown_ = 0;
    double target_ = 0;
    QVariantAnimation* animation_;
};

} // namespace dozi
