#pragma once

#include "presentation/FolderAppearanceStore.h"
#include "state/AppModel.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace dozi {

// The window's sidebar region (its rows come with the sidebar's own work).
class DoziSidebar : public QWidget {
    Q_OBJECT

public:
    DoziSidebar(AppModel* app, FolderAppearanceStore* appearances, const QUrl& home, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {224, 400}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppModel> app_;
    QPointer<FolderAppearanceStore> appearances_;
    QUrl home_;
};

} // namespace dozi
