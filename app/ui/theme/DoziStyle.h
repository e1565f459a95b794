#pragma once

#include <QProxyStyle>

namespace dozi {

// Fusion, with check boxes and radio buttons outlined in a colour that shows against the
// dark palette too: Fusion darkens the window colour for their outline, which is close to
// black on a dark window. Text labels get room below their last line for the glyphs that reach
// below the font's rounded descent ("_" at 10 px), which a label as high as its font loses.
class DoziStyle : public QProxyStyle {
    Q_OBJECT

public:
    DoziStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;
};

} // namespace dozi
