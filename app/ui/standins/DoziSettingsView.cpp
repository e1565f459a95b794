#include "ui/standins/DoziSettingsView.h"

#include "state/AppContext.h"
#include "state/AppModel.h"
#include "state/DoziAppearanceController.h"
#include "state/DoziServices.h"
#include "state/UserDefaults.h"
#include "ui/sheets/IntroductionPresenter.h"
#include "ui/standins/GeneralSettingsSection.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <memory>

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
    // The first-run introduction again, over this window; finishing it marks it completed.
    auto* introduction = new QPushButton(QStringLiteral("Show Introduction…"), general);
    introduction->setAccessibleName(introduction->text());
    general_->addWidget(introduction, 0, Qt::AlignLeft);
    connect(introduction, &QPushButton::clicked, this, [this] {
        auto shown = std::make_shared<QPointer<SheetDialog>>();
        QPointer<DoziServices> services = services_;
        *shown = IntroductionPresenter::present(window(), DoziAppearanceController::shared(), [services, shown] {
            if (services)
                services->context()->defaults->setValue(IntroductionPresenter::completedKey, true);
            if (*shown)
                (*shown)->dismiss();
        });
    });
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
