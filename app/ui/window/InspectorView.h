#pragma once

#include "state/AppModel.h"
#include "state/PaneModel.h"

#include <QPointer>
#include <QWidget>

namespace dozi {

// The inspector's region beside the panes (its content comes with the inspector's own work).
class InspectorView : public QWidget {
    Q_OBJECT

public:
    InspectorView(PaneModel* pane, AppModel* app, QWidget* parent = nullptr);
    void setPane(PaneModel* pane);
    PaneModel* pane() const { return pane_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<PaneModel> pane_;
    QPointer<QWidget> breakdown_;
    QPointer<AppModel> app_;
};

} // namespace dozi
