#include "ui/settings/DoziSettingsView.h"

#include "downloads/SuggestionMemoryStore.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/application/DoziAppearanceController.h"
#include "state/services/DoziServices.h"
#include "state/services/UserDefaults.h"
#include "storage/SQLiteStore.h"
#include "ui/kit/AppearanceFollower.h"
#include "ui/kit/ChoiceGroup.h"
#include "ui/kit/ScreenFit.h"
#include "ui/presentation/ResourceBundle.h"
#include "ui/settings/AdvancedSettingsPane.h"
#include "ui/settings/AppearanceSettingsPane.h"
#include "ui/settings/DesktopSettingsPane.h"
#include "ui/settings/FilesSettingsPane.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/settings/LocationsSettingsPane.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SuggestionsSettingsPane.h"
#include "ui/introduction/IntroductionPresenter.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/theme/DoziMaterialBackground.h"
#include "state/services/MainThread.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace dozi {

const std::array<DoziSettingsView::Tab, 7>& DoziSettingsView::tabs()
{
    static const std::array<Tab, 7> all{{
        {QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("gearshape")},
        {QStringLiteral("appearance"), QStringLiteral("Appearance"), QStringLiteral("paintpalette")},
        {QStringLiteral("desktop"), QStringLiteral("Desktop"), QStringLiteral("square.stack.3d.up")},
        {QStringLiteral("locations"), QStringLiteral("Locations"), QStringLiteral("externaldrive")},
        {QStringLiteral("files"), QStringLiteral("Files"), QStringLiteral("folder")},
        {QStringLiteral("suggestions"), QStringLiteral("Suggestions"), QStringLiteral("lightbulb")},
        {QStringLiteral("advanced"), QStringLiteral("Advanced"), QStringLiteral("slider.horizontal.3")},
    }};
    return all;
}

namespace {

// A tab of the settings window is read as a page tab, selected while chosen.
class SettingsTabAccessible : public QAccessibleWidget {
public:
    explicit SettingsTabAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTab) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* button = static_cast<const QToolButton*>(widget());
        state.selectable = true;
        state.selected = button->isChecked();
        state.checked = button->isChecked();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<QToolButton*>(widget())->click();
    }
};

QAccessibleInterface* settingsTabAccessible(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->property("doziSettingsTab").toBool())
        return new SettingsTabAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

std::shared_ptr<SuggestionMemoryStore> makeMemory(DoziServices& services)
{
    if (const std::shared_ptr<AppContext>& context = services.context())
        return context->sharedSuggestionMemory(services.store());
    return sharedOverStore(std::make_unique<SuggestionMemoryStore>(*services.store()), services.store());
}

} // namespace

DoziSettingsView::DoziSettingsView(DoziServices* services, QWidget* parent) : QWidget(parent), services_(services)
{
    static const bool installed = [] {
        QAccessible::installFactory(settingsTabAccessible);
        return true;
    }();
    (void)installed;
    ScreenFit::fixSizeWithin(this, QSize(width, height));
    setAccessibleName(QStringLiteral("Settings"));
    if (!services)
        return;
    memory_ = makeMemory(*services);
    DoziMaterialBackground::install(this, DoziTheme::nativeCanvas(), backgroundOpacity);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(6);
    // The tabs as a row of symbol buttons over the panes, one chosen at a time.
    auto* tabRow = new QWidget(this);
    tabRow->setAccessibleName(QStringLiteral("Settings tabs"));
    auto* tabLine = new QHBoxLayout(tabRow);
    tabLine->setContentsMargins(0, 0, 0, 0);
    tabLine->setSpacing(2);
    tabBar_ = new ChoiceGroup(this);
    pages_ = new QStackedWidget(this);
    for (const Tab& tab : tabs()) {
        auto* button = new QToolButton(tabRow);
        button->setProperty("doziSettingsTab", true);
        button->setText(tab.title);
        button->setAccessibleName(tab.title);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(20, 20));
        button->setMinimumWidth(78);
        AppearanceFollower::setIcon(button, tab.symbol, 20, DoziTheme::ink());
        tabBar_->addButton(button, int(tabBar_->buttons().size()));
        tabLine->addWidget(button);
        QWidget* page = nullptr;
        if (tab.tag == QLatin1String("general"))
            page = new GeneralSettingsPane(*this, ResourceBundle::image(GeneralSettingsPane::mascot), pages_);
        else if (tab.tag == QLatin1String("appearance"))
            page = new AppearanceSettingsPane(*this, pages_);
        else if (tab.tag == QLatin1String("desktop"))
            page = new DesktopSettingsPane(*this, pages_);
        else if (tab.tag == QLatin1String("locations"))
            page = new LocationsSettingsPane(*this, pages_);
        else if (tab.tag == QLatin1String("files"))
            page = new FilesSettingsPane(*this, pages_);
        else if (tab.tag == QLatin1String("suggestions"))
            page = new SuggestionsSettingsPane(*this, pages_);
        else
            page = new AdvancedSettingsPane(*this, pages_);
        page->setObjectName(tab.tag);
        pages_->addWidget(page);
    }
    layout->addWidget(tabRow, 0, Qt::AlignHCenter);
    layout->addWidget(pages_, 1);
    connect(tabBar_, &ChoiceGroup::chosen, this, [this](int index) {
        if (index < 0 || index >= int(tabs().size()))
            return;
        showTab(index);
        if (services_)
            services_->settingsSelection = tabs()[size_t(index)].tag;
    });
    connect(this, &DoziSettingsView::messageChanged, this, &DoziSettingsView::followMessage);
    followSelection();
}

DoziSettingsView::~DoziSettingsView()
{
    // The sheets are the window's children, not this view's.
    delete introduction_.data();
    delete alert_.data();
}

void DoziSettingsView::followSelection()
{
    if (!services_ || !tabBar_)
        return;
    int index = 0;
    for (size_t i = 0; i < tabs().size(); ++i)
        if (tabs()[i].tag == services_->settingsSelection)
            index = int(i);
    showTab(index);
}

void DoziSettingsView::showTab(int index)
{
    tabBar_->show(index);
    pages_->setCurrentIndex(index);
}

void DoziSettingsView::selectTab(const QString& tag)
{
    for (size_t i = 0; i < tabs().size(); ++i)
        if (tabs()[i].tag == tag && tabBar_)
            tabBar_->button(int(i))->click();
}

QString DoziSettingsView::selectedTab() const
{
    if (!tabBar_ || tabBar_->checkedId() < 0)
        return {};
    return tabs()[size_t(tabBar_->checkedId())].tag;
}

QWidget* DoziSettingsView::pane(const QString& tag) const
{
    return pages_ ? pages_->findChild<QWidget*>(tag, Qt::FindDirectChildrenOnly) : nullptr;
}

void DoziSettingsView::setPolicy(const SuggestionMemoryPreferences& policy)
{
    if (policy_ == policy)
        return;
    policy_ = policy;
    Q_EMIT policyChanged();
}

void DoziSettingsView::setRecords(std::vector<SuggestionMemoryRecord> records)
{
    // Said once per pane: the records themselves stay as they are.
    if (memory_ && memory_->unreadableCount() > 0 && !toldUnreadable_) {
        toldUnreadable_ = true;
        const QStringList keys = memory_->unreadableKeys();
        setMessage(SuggestionMemoryStore::unreadableText(keys), keys);
    }
    if (records_ == records)
        return;
    records_ = std::move(records);
    Q_EMIT recordsChanged();
}

void DoziSettingsView::setMessage(const std::optional<QString>& message, const QStringList& damagedRecords)
{
    // An equal message still counts: the alert comes up again for it.
    message_ = message;
    damagedRecords_ = message ? damagedRecords : QStringList();
    Q_EMIT messageChanged();
}

void DoziSettingsView::showFailure(const Error& error)
{
    setMessage(error.text(), error.record().isEmpty() ? QStringList() : QStringList{error.record()});
}

void DoziSettingsView::offerRemoval(QMessageBox* box)
{
    QAbstractButton* offered = nullptr;
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            offered = button;
    if (damagedRecords_.isEmpty()) {
        if (offered)
            box->removeButton(offered);
        delete offered;
        return;
    }
    if (offered)
        return;
    // Chosen, it closes the alert and asks for confirmation.
    QPushButton* remove = box->addButton(QStringLiteral("Remove Damaged Record…"), QMessageBox::ActionRole);
    remove->setAccessibleName(remove->text());
}

void DoziSettingsView::removeDamagedRecords(const QStringList& keys)
{
    if (keys.isEmpty() || !memory_)
        return;
    QMessageBox confirm(QMessageBox::Warning, QStringLiteral("Remove Damaged Record?"),
                        QStringLiteral("Dozi cannot read %1. Removing %2 keeps a copy of %3 contents in Dozi’s data "
                                       "folder, and suggestions go on without %2.")
                            .arg(keys.size() == 1 ? QStringLiteral("this record") : QStringLiteral("these records"),
                                 keys.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                                 keys.size() == 1 ? QStringLiteral("its") : QStringLiteral("their")),
                        QMessageBox::Cancel, window());
    confirm.setTextFormat(Qt::PlainText);
    QPushButton* remove = confirm.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    remove->setAccessibleName(remove->text());
    confirm.setDefaultButton(QMessageBox::Cancel);
    confirm.exec();
    if (confirm.clickedButton() != remove)
        return;
    std::shared_ptr<SuggestionMemoryStore> memory = memory_;
    whenFinished(QtConcurrent::run([memory, keys]() -> Status {
                     for (const QString& key : keys)
                         if (Result<std::optional<QString>> removed = memory->removeDamaged(key); !removed.ok())
                             return removed.error();
                     return {};
                 }),
                 this, [this](const Status& removed) {
                     toldUnreadable_ = false;
                     if (!removed.ok()) {
                         showFailure(removed.error());
                         return;
                     }
                     setMessage(std::nullopt);
                     reloadMemory();
                 });
}

void DoziSettingsView::followMessage()
{
    if (!message_) {
        if (alert_) {
            QMessageBox* box = alert_;
            alert_ = nullptr;
            box->close();
            box->deleteLater();
        }
        return;
    }
    if (!alert_) {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Dozi"), QString(), QMessageBox::Ok,
                                    window());
        box->setTextFormat(Qt::PlainText);
        box->setWindowModality(Qt::WindowModal);
        box->setAccessibleName(QStringLiteral("Dozi"));
        // Whichever way it goes away, the message goes with it.
        connect(box, &QDialog::finished, this, [this, box] {
            if (alert_ != box)
                return;
            alert_ = nullptr;
            box->deleteLater();
            QAbstractButton* clicked = box->clickedButton();
            const QStringList removal =
                clicked && box->buttonRole(clicked) == QMessageBox::ActionRole ? damagedRecords_ : QStringList();
            message_.reset();
            damagedRecords_.clear();
            Q_EMIT messageChanged();
            if (!removal.isEmpty())
                removeDamagedRecords(removal);
        });
        alert_ = box;
        box->setText(*message_);
        offerRemoval(box);
        box->open();
        return;
    }
    alert_->setText(*message_);
    offerRemoval(alert_);
}

void DoziSettingsView::setShowingIntroduction(bool showing)
{
    if (showingIntroduction_ == showing)
        return;
    showingIntroduction_ = showing;
    if (showing && !introduction_) {
        QPointer<DoziSettingsView> self(this);
        introduction_ = IntroductionPresenter::present(window(), DoziAppearanceController::shared(), [self] {
            if (self)
                self->finishIntroduction();
        });
        // Only the introduction's own buttons end it here.
        introduction_->onEscape = {};
    } else if (!showing && introduction_) {
        SheetDialog* dialog = introduction_;
        introduction_ = nullptr;
        dialog->dismiss();
        dialog->deleteLater();
    }
}

void DoziSettingsView::finishIntroduction()
{
    if (services_ && services_->context() && services_->context()->defaults)
        services_->context()->defaults->setValue(IntroductionPresenter::completedKey, true);
    setShowingIntroduction(false);
}

void DoziSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!services_)
        return;
    if (DoziAppearanceController* appearance = DoziAppearanceController::shared())
        appearance->apply();
    if (!reloaded_) {
        reloaded_ = true;
        reloadMemory();
    }
}

void DoziSettingsView::reloadMemory()
{
    if (!memory_)
        return;
    std::shared_ptr<SuggestionMemoryStore> memory = memory_;
    // The view goes whenever the settings window is shown again, so the answers are taken on the
    // main thread only while it still exists.
    whenFinished(QtConcurrent::run([memory] { return memory->preferences(); }), this,
                 [this, memory](Result<SuggestionMemoryPreferences> preferences) {
                     if (!preferences.ok()) {
                         showFailure(preferences.error());
                         Q_EMIT memoryReloaded();
                         return;
                     }
                     setPolicy(*preferences);
                     whenFinished(QtConcurrent::run([memory] { return memory->records(); }), this,
                                  [this](Result<std::vector<SuggestionMemoryRecord>> records) {
                                      if (records.ok())
                                          setRecords(std::move(records).value());
                                      else
                                          showFailure(records.error());
                                      Q_EMIT memoryReloaded();
                                  });
                 });
}

} // namespace dozi
