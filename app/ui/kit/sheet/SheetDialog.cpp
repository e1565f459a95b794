#include "ui/kit/sheet/SheetDialog.h"

#include "ui/kit/ScreenFit.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QVBoxLayout>

namespace dozi {

SheetDialog::SheetDialog(QWidget* window) : QDialog(window)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Every sheet fixes its own size; the dialog follows it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SheetStyle::applySheetLook(this);
    ScreenFit::keepInside(this);
}

void SheetDialog::setContent(QWidget* content)
{
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    if (content) {
        // A sheet taller or wider than the screen is cut to it; its middle scrolls.
        ScreenFit::boundWithin(content, this);
        layout()->addWidget(content);
        setWindowTitle(content->windowTitle());
        setAccessibleName(content->accessibleName());
        content->show();
    }
}

void SheetDialog::dismiss()
{
    dismissing_ = true;
    QDialog::reject();
}

void SheetDialog::reject()
{
    if (dismissing_) {
        QDialog::reject();
        return;
    }
    if (onEscape)
        onEscape();
}

} // namespace dozi
