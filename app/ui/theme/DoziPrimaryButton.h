#pragma once

#include <QPushButton>

class QVariantAnimation;

namespace dozi {

// The sizes a control comes in.
enum class DoziControlSize { mini, small, regular, large, extraLarge };

// The accent-filled button of the confirming action of every sheet and page. The widget
// keeps 3 px around its face for the focus ring, which lies outside the face.
class DoziPrimaryButton : public QPushButton {
    Q_OBJECT

public:
    static constexpr int ringOutset = 3;
    static constexpr int horizontalPadding = 14;
    static constexpr int minimumFaceWidth = 64;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal ringRadius = 11;
    static constexpr qreal ringWidth = 2;
    static constexpr qreal borderWidth = 0.75;
    static constexpr qreal pressedBrightness = -0.055;
    static constexpr qreal pressedScale = 0.985;
    static constexpr int pressDurationMs = 80;
    static constexpr int hoverDurationMs = 110;

    explicit DoziPrimaryButton(const QString& text, QWidget* parent = nullptr);

    DoziControlSize controlSize() const { return controlSize_; }
    void setControlSize(DoziControlSize size);
    // Follows the desktop's setting unless set here.
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);

    static int fontPixelSize(DoziControlSize size);
    static int minimumFaceHeight(DoziControlSize size);
    // Where the face lies in the widget.
    QRectF faceRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool pressedLook() const { return isDown() && isEnabled(); }
    void setHovered(bool hovered);
    void animate(QVariantAnimation* animation, qreal& value, qreal target, int duration);
    void applyFont();

    DoziControlSize controlSize_ = DoziControlSize::regular;
    bool reduceMotion_ = false;
    bool followsDesktop_ = true;
    bool hovered_ = false;
    qreal hoverAmount_ = 0;
    qreal pressAmount_ = 0;
    QVariantAnimation* hoverAnimation_;
    QVariantAnimation* pressAnimation_;
};

} // namespace dozi
