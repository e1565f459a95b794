#pragma once

#include "state/AppSheet.h"

#include "ui/sheets/SheetDialog.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace dozi {

class AppModel;


// Turns a file window's model `sheet` into its one window-modal sheet: built for the value
// when it is set, replaced when it changes to another, kept when the same value is set
// again and closed when it becomes none. Escape on a sheet sets `sheet` to none.
class AppSheetView : public QObject {
    Q_OBJECT

public:
    AppSheetView(AppModel* app, QWidget* window);
    ~AppSheetView() override;

    // The view for one value, with the router's look applied.
    static QWidget* build(AppModel* app, AppSheet sheet, QWidget* parent);

    SheetDialog* dialog() const { return dialog_; }
    std::optional<AppSheet> shown() const { return shown_; }

private:
    void follow();

    QPointer<AppModel> app_;
    QPointer<QWidget> window_;
    QPointer<SheetDialog> dialog_;
    std::optional<AppSheet> shown_;
};

} // namespace dozi
