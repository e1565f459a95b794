#pragma once

#include <QToolButton>

namespace dozi {

// A tool button that opens its menu on a press and draws no menu arrow: its label alone.
// (A style sheet hiding the arrow would also freeze the button's palette, so it would keep the
// colours of the appearance it was made in.)
class MenuButton : public QToolButton {
    Q_OBJECT

public:
    explicit MenuButton(QWidget* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override;
    // The menu runs inside the press: once it closes the button draws itself released.
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace dozi
