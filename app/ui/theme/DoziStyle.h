#pragma once

#include <QProxyStyle>

namespace dozi {

// Fusion, with check boxes and radio buttons outlined in a colour that shows against the
// dark palette too: Fusion darkens the window colour for their outline, which is close to
// black on a dark window.
class DoziStyle : public QProxyStyle {
    Q_OBJECT

public:
    DoziStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace dozi
