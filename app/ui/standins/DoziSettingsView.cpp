#include "ui/standins/DoziSettingsView.h"

#include "state/AppModel.h"
#include "state/DoziAppearanceController.h"
#include "state/DoziServices.h"
#include "ui/standins/GeneralSettingsSection.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace dozi {

DoziSettingsView::DoziSettingsView(DoziServices* services, QWidget* parent) : QWidget(parent), services_(services)
{
    setFixedSize(width, height);
    setAccessibleName(QStringLiteral("Settings"));
    if (!services)
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    tabBar_ = new QTabBar(this);
    tabBar_->setAccessibleName(QStringLiteral("Settings tabs"));
    tabBar_->setExpanding(false);
    tabBar_->setDocumentMode(true);
    tabBar_->setDrawBase(false);
    pages_ = new QStackedWidget(this);
    auto* general = new QWidget(pages_);
    general->setAccessibleName(QStringLiteral("General"));
    general_ = new QVBoxLayout(general);
    general_->setContentsMargins(0, 16, 0, 0);
    general_->addWidget(new GeneralSettingsSection(DoziAppearanceController::shared(), services->integration(), general));
    general_->addStretch(1);
    tabs_.append(generalTab);
    tabBar_->addTab(QStringLiteral("General"));
    pages_->addWidget(general);
    layout->addWidget(tabBar_, 0, Qt::AlignHCenter);
    layout->addWidget(pages_, 1);
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0 || index >= tabs_.size())
            return;
        pages_->setCurrentIndex(index);
        if (services_)
            services_->settingsSelection = tabs_.at(index);
    });
    followSelection();
}

void DoziSettingsView::followSelection()
{
    if (!services_ || !tabBar_)
        return;
    const int index = std::max<int>(0, int(tabs_.indexOf(services_->settingsSelection)));
    tabBar_->setCurrentIndex(index);
    pages_->setCurrentIndex(index);
}

QString DoziSettingsView::selectedTab() const
{
    return tabBar_ ? tabs_.value(tabBar_->currentIndex()) : QString();
}

} // namespace dozi
