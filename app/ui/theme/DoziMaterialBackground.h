#pragma once

#include "ui/theme/DoziMaterialView.h"

namespace dozi {

// Lays a material view behind a widget's content: it fills the widget, stays beneath its
// other children and follows its size.
class DoziMaterialBackground : public QObject {
    Q_OBJECT

public:
    static DoziMaterialView* install(QWidget* host, const DoziColor& tint = DoziTheme::nativeCanvas(),
                                     double opacity = DoziMaterialView::defaultTintOpacity);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DoziMaterialBackground(QWidget* host, DoziMaterialView* view);
    DoziMaterialView* view_;
};

} // namespace dozi
