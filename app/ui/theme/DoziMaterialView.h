#pragma once

#include "ui/theme/DoziTheme.h"

#include <QWidget>

namespace dozi {

// The backdrop behind windows, bars and shelves. Qt Widgets have no behind-window blur, so
// it always paints its tint opaque (the reduced-transparency form). It never takes a click
// and is no accessibility element.
class DoziMaterialView : public QWidget {
    Q_OBJECT

public:
    static constexpr double defaultTintOpacity = 0.78;

    explicit DoziMaterialView(QWidget* parent = nullptr);

    const DoziColor& tint() const { return tint_; }
    void setTint(const DoziColor& tint);
    double tintOpacity() const { return tintOpacity_; }
    void setTintOpacity(double opacity);
    bool reduced() const { return reduced_; }
    void setReduced(bool reduced);
    // The colour the surface shows now.
    QColor surfaceColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    DoziColor tint_;
    double tintOpacity_ = defaultTintOpacity;
    bool reduced_ = false;
};

} // namespace dozi
