#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

namespace dozi {

// The window-modal dialog a sheet is shown in. Escape (and the window manager's close)
// runs `onEscape` instead of closing; only its presenter closes it, through dismiss().
class SheetDialog : public QDialog {
    Q_OBJECT

public:
    explicit SheetDialog(QWidget* window);

    // Shows `content` in place of the current one, which is deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    void dismiss();

    std::function<void()> onEscape;

public Q_SLOTS:
    void reject() override;

private:
    QPointer<QWidget> content_;
    bool dismissing_ = false;
};

} // namespace dozi
