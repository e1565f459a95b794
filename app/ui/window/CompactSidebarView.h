#pragma once

#include "presentation/FolderAppearanceStore.h"
#include "state/AppModel.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace dozi {

// The window's compact sidebar region (its rows come with the sidebar's own work).
class CompactSidebarView : public QWidget {
    Q_OBJECT

public:
    CompactSidebarView(AppModel* app, FolderAppearanceStore* appearances, const QUrl& home, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {60, 400}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AppModel> app_;
    QPointer<FolderAppearanceStore> appearances_;
    QUrl home_;
};

} // namespace dozi
