#pragma once

#include <QPointer>
#include <QToolButton>

class QMenu;

namespace dozi {

// A tool button that opens its menu on a press and draws no menu arrow: its label alone.
// (A style sheet hiding the arrow would also freeze the button's palette, so it would keep the
// colours of the appearance it was made in.)
class MenuButton : public QToolButton {
    Q_OBJECT

public:
    explicit MenuButton(QWidget* parent = nullptr);

    // Shows a menu made at the press below the button, without a nested event loop. While it
    // is open it is the button's child to assistive tools, as a menu of the button's own is.
    void popUp(QMenu* menu);
    QMenu* shownPopup() const;

protected:
    void initStyleOption(QStyleOptionToolButton* option) const override;
    // The menu runs inside the press: once it closes the button draws itself released.
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QMenu> popup_;
};

} // namespace dozi
