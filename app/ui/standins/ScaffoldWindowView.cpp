/*
 * Assembles the file window from a tab bar, a search field, a splitter of file collections and a
 * row of status labels, and keeps them in step with the window model. Model signals drive the
 * display: a tab change rebuilds the tab bar and then the panes, which in turn registers the
 * splitter and picks the pane to observe. User input goes the other way, as calls on the model or
 * its active pane. The observed pane is shared state: the search field and two of the labels show
 * that pane's values, so it must be updated whenever the active pane changes.
 */
#include "ui/standins/ScaffoldWindowView.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "platform/Alerts.h"
#include "state/AppModel.h"
#include "state/PaneModel.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/sheets/AppSheetView.h"
#include "ui/sheets/OperationReviewView.h"
#include "ui/window/SplitLayouts.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace dozi {

ScaffoldWindowView::ScaffoldWindowView(AppModel* app, QWidget* parent)
    : QWidget(parent), app_(app), tabBar_(new QTabBar(this)), panesHost_(new QWidget(this)),
      panesLayout_(new QHBoxLayout(panesHost_)), search_(new QLineEdit(this)), status_(new QLabel(this)),
      paneError_(new QLabel(this)), searchNote_(new QLabel(this)), sidebarButton_(new QPushButton(this))
{
    sidebarButton_->setText(QStringLiteral("Sidebar"));
    sidebarButton_->setAccessibleName(QStringLiteral("Sidebar"));
    sidebarButton_->setCheckable(true);
    // The model is read directly here, so it must not be null at construction; the handlers that
    // run later test the guarded pointer where they need to.
    sidebarButton_->setChecked(app->showSidebar());
    // A click already toggles the checkable button, and the model's signal then sets it to the
    // model's value. Listening to clicked rather than toggled keeps that setChecked call from
    // looping back into the model.
    connect(sidebarButton_, &QPushButton::clicked, this, [this] {
        if (app_)
            app_->setShowSidebar(!app_->showSidebar());
    });
    connect(app, &AppModel::showSidebarChanged, this, [this] { sidebarButton_->setChecked(app_->showSidebar()); });
    tabBar_->setAccessibleName(QStringLiteral("Tabs"));
    tabBar_->setDocumentMode(true);
    tabBar_->setExpanding(false);
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setAccessibleName(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    status_->setAccessibleName(QStringLiteral("Status"));
    paneError_->setAccessibleName(QStringLiteral("Folder error"));
    searchNote_->setAccessibleName(QStringLiteral("Search note"));
    panesLayout_->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top->addWidget(sidebarButton_);
    top->addWidget(tabBar_, 1);
    top->addWidget(search_);
    search_->setMinimumWidth(240);
    auto* statusBar = new QHBoxLayout;
    statusBar->addWidget(status_, 1);
    statusBar->addWidget(paneError_);
    statusBar->addWidget(searchNote_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(panesHost_, 1);
    layout->addLayout(statusBar);

    // The bar reports -1 for a click beside the tabs, hence the range test. The model takes a
    // relative step: with tab 1 active, a click on tab 3 asks for +2 and a click on tab 0 for -1.
    connect(tabBar_, &QTabBar::tabBarClicked, this, [this](int index) {
        if (!app_ || index < 0 || size_t(index) >= app_->tabs().size())
            return;
        const int step = index - app_->tabIndex();
        if (step != 0)
            app_->changeTab(step);
    });
    // textEdited fires for typing only, not for setText, so showing another pane's query does not
    // start a search.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (PaneModel* pane = app_ ? app_->activePane() : nullptr) {
            pane->setQuery(text);
            pane->runSearch();
        }
    });
    connect(app, &AppModel::searchRequested, this, [this] { search_->setFocus(Qt::ShortcutFocusReason); });
    connect(app, &AppModel::tabsChanged, this, [this] {
        showTabs();
        showPanes();
    });
    connect(app, &AppModel::activeTabIDChanged, this, [this] {
        showTabs();
        showPanes();
    });
    connect(app, &AppModel::secondaryActiveChanged, this, &ScaffoldWindowView::followActivePane);
    connect(app, &AppModel::statusChanged, this, &ScaffoldWindowView::showStatus);
    connect(app, &AppModel::errorMessageChanged, this, &ScaffoldWindowView::showErrorMessage);
    new AppSheetView(app, this);
    // A restored session's fractions reach the panes' splitter through the revision.
    connect(app, &AppModel::layoutRestoreRevisionChanged, this, &ScaffoldWindowView::registerPanes);
    showTabs();
    showPanes();
}

void ScaffoldWindowView::showTabs()
{
    // Removing and adding tabs moves the bar's current index. Blocking its signals hides those
    // passing changes until the model's index is set at the end.
    const QSignalBlocker blocker(tabBar_);
    while (tabBar_->count() > 0)
        tabBar_->removeTab(0);
    for (const FileTab& tab : app_->tabs()) {
        const QString title = tab.pane ? urlName(tab.pane->location()) : QString();
        tabBar_->addTab(title.isEmpty() ? QStringLiteral("/") : title);
    }
    tabBar_->setCurrentIndex(app_->tabIndex());
}

void ScaffoldWindowView::showPanes()
{
    // Deleting the old splitter also deletes the collections it parents and clears the guarded
    // panes_. If the tab index is then out of range, panes_ stays null and registerPanes does
    // nothing.
    while (QLayoutItem* item = panesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int index = app_->tabIndex();
    if (index < 0 || size_t(index) >= app_->tabs().size())
        return;
    const FileTab& tab = app_->tabs()[size_t(index)];
    panes_ = new QSplitter(Qt::Horizontal, panesHost_);
    panes_->setAccessibleName(QStringLiteral("Panes"));
    panes_->setChildrenCollapsible(false);
    panesLayout_->addWidget(panes_, 1);
    // The second pane is null in a tab that is not split, which leaves a single collection in the
    // splitter.
    for (PaneModel* pane : {tab.pane.data(), tab.second.data()}) {
        if (!pane)
            continue;
        panes_->addWidget(new NativeFileCollection(pane, app_, panes_));
        // The tab title follows the first pane's folder.
        connect(pane, &PaneModel::locationChanged, this, &ScaffoldWindowView::showTabs, Qt::UniqueConnection);
    }
    registerPanes();
    followActivePane();
}

// Runs after each rebuild of the panes and again when the restore revision changes. It needs a
// live splitter, a layout store in the context and a valid tab index, and otherwise leaves without
// registering.
void ScaffoldWindowView::registerPanes()
{
    const int index = app_->tabIndex();
    if (!panes_ || !app_->context()->splitLayouts || index < 0 || size_t(index) >= app_->tabs().size())
        return;
    // The key uses the tab's id rather than its position, so moving a tab does not change which
    // fractions belong to it. The fractions stay empty when the restored session has none for this
    // tab.
    const QString key = QStringLiteral("files.") + uuidText(app_->tabs()[size_t(index)].id);
    const SplitRatios& restored = app_->restoredSplitRatios();
    std::optional<SplitFractions> fractions;
    if (restored.contains(key))
        fractions = restored.value(key);
    SplitLayouts::of(app_->context()->splitLayouts)
        .registerSplitter(panes_, app_->layoutNamespace(), key, fractions, app_->layoutRestoreRevision());
}

void ScaffoldWindowView::followActivePane()
{
    // The previous pane is disconnected first, so that its errors, notes and query no longer reach
    // widgets that now show another pane.
    if (observed_)
        disconnect(observed_, nullptr, this, nullptr);
    observed_ = app_->activePane();
    if (observed_) {
        connect(observed_, &PaneModel::errorChanged, this, &ScaffoldWindowView::showStatus);
        connect(observed_, &PaneModel::searchNoteChanged, this, &ScaffoldWindowView::showStatus);
        connect(observed_, &PaneModel::queryChanged, this, [this] {
            // When the change came from typing, the text already matches. Setting it again would
            // move the cursor to the end in the middle of an edit.
            if (search_->text() != observed_->query())
                search_->setText(observed_->query());
        });
        connect(observed_, &PaneModel::locationChanged, this, &ScaffoldWindowView::showTabs);
        search_->setText(observed_->query());
    }
    showStatus();
}

// Each missing value becomes empty text, so an earlier message is wiped rather than left standing.
// The two pane labels also go blank when no pane is observed.
void ScaffoldWindowView::showStatus()
{
    status_->setText(app_->status().value_or(QString()));
    paneError_->setText(observed_ ? observed_->error().value_or(QString()) : QString());
    searchNote_->setText(observed_ ? observed_->searchNote().value_or(QString()) : QString());
}

void ScaffoldWindowView::showErrorMessage()
{
    // The flag is raised before the timer is set, so further changes to the message, including the
    // clearing done below, do not schedule a second alert.
    if (alertShown_ || !app_->errorMessage())
        return;
    // Shown from the event loop: the model may set the message in the middle of its own work.
    alertShown_ = true;
    QTimer::singleShot(0, this, [this] {
        while (app_ && app_->errorMessage()) {
            const QString text = *app_->errorMessage();
            Alerts::inform(window(), QStringLiteral("Couldn’t complete the action"), text);
            // The message is cleared only if it is still the one shown. If B replaces A while A's
            // alert is up, the comparison fails, B is kept and the loop shows it next. The model
            // is tested again because it may be gone by the time the alert returns.
            if (app_ && app_->errorMessage() == text)
                app_->setErrorMessage(std::nullopt);
        }
        alertShown_ = false;
    });
}

} // namespace dozi
