#pragma once

// Stand-in: the Smart Downloads group chips, empty until the downloads views land.

#include "state/AppModel.h"
#include "state/PaneModel.h"

#include <QPointer>
#include <QWidget>

namespace dozi {

class SmartDownloadsGroupBar : public QWidget {
    Q_OBJECT

public:
    SmartDownloadsGroupBar(PaneModel* pane, AppModel* app, QWidget* parent = nullptr) : QWidget(parent), pane_(pane), app_(app) { setAccessibleName(QStringLiteral("Smart Downloads groups")); }

private:
    QPointer<PaneModel> pane_;
    QPointer<AppModel> app_;
};

} // namespace dozi
