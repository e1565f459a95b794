#pragma once

// Stand-in: the Downloads breakdown panel, empty until the downloads views land.

#include "state/AppModel.h"
#include "state/PaneModel.h"

#include <QPointer>
#include <QWidget>

namespace dozi {

class SmartDownloadsBreakdownView : public QWidget {
    Q_OBJECT

public:
    SmartDownloadsBreakdownView(PaneModel* pane, AppModel* app, QWidget* parent = nullptr) : QWidget(parent), pane_(pane), app_(app) {}

private:
    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
};

} // namespace dozi
