#include "ui/smartclean/SmartCleanView.h"

#include "common/FileUrl.h"
#include "smartreview/SmartReviewService.h"
#include "state/tools/SmartCleanState.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/smartclean/SmartCleanLabels.h"
#include "ui/theme/DoziTheme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

} // namespace

// The scope: the folder, the included locations and their menus.

QWidget* SmartCleanView::buildScope()
{
    auto* panel = new RoundedPanel(Colour::card, 11, RoundedPanel::Edge::flush, this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(SheetStyle::symbolLabel(QStringLiteral("folder"), 16, Colour::accentText, panel));
    rootPath_ = SmartCleanLabels::pathLabel(QString(), 11, panel);
    rootPath_->setColor(DoziTheme::ink());
    row->addWidget(rootPath_, 1);
    chooseRoot_ = SheetStyle::button(QStringLiteral("Choose Folder…"), panel);
    chooseRoot_->setAccessibleName(chooseRoot_->text());
    connect(chooseRoot_, &QPushButton::clicked, this, &SmartCleanView::chooseRoot);
    row->addWidget(chooseRoot_);
    locationsToggle_ = SheetStyle::button(QStringLiteral("Included Locations"), panel);
    locationsToggle_->setIcon(QIcon(SheetStyle::symbol(QStringLiteral("slider.horizontal.3"), 14,
                                                       SheetStyle::colour(Colour::ink, panel))));
    locationsToggle_->setAccessibleName(locationsToggle_->text());
    connect(locationsToggle_, &QPushButton::clicked, this,
            [this] { state_->setScopeExpanded(!state_->scopeExpanded()); });
    row->addWidget(locationsToggle_);
    column->addLayout(row);

    locationsPanel_ = new QWidget(panel);
    auto* lines = new QVBoxLayout(locationsPanel_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(10);
    auto* boxes = new QHBoxLayout;
    duplicatesBox_ = new QCheckBox(QStringLiteral("Exact duplicates"), locationsPanel_);
    downloadsBox_ = new QCheckBox(QStringLiteral("Review as Downloads"), locationsPanel_);
    for (QCheckBox* box : {duplicatesBox_, downloadsBox_}) {
        box->setFont(SheetStyle::font(11));
        box->setAccessibleName(box->text());
        boxes->addWidget(box);
    }
    boxes->addStretch(1);
    connect(duplicatesBox_, &QCheckBox::toggled, state_, &SmartCleanState::setIncludeDuplicates);
    connect(downloadsBox_, &QCheckBox::toggled, state_, &SmartCleanState::setDownloads);
    lines->addLayout(boxes);

    auto* menus = new QHBoxLayout;
    menus->setSpacing(12);
    const std::pair<QString, SmartReviewCategory> rows[] = {
        {QStringLiteral("Developer Caches"), SmartReviewCategory::developerCaches},
        {QStringLiteral("Applications"), SmartReviewCategory::unusedApplications},
        {QStringLiteral("Downloaded Mail Copies"), SmartReviewCategory::mailAttachmentCopies},
        {QStringLiteral("App Leftovers"), SmartReviewCategory::appLeftovers},
    };
    for (const auto& [title, category] : rows) {
        auto* button = new QToolButton(locationsPanel_);
        button->setText(title);
        button->setAccessibleName(title);
        button->setFont(SheetStyle::font(11));
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto* menu = new QMenu(button);
        const SmartReviewCategory menuCategory = category;
        // Built each time it opens: the known locations and their check marks as they are now.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, menuCategory] {
            menu->clear();
            for (const SmartReviewLocation& location : SmartReviewService::locations(state_->home())) {
                if (location.category != menuCategory)
                    continue;
                QAction* item = menu->addAction(location.name);
                item->setObjectName(location.id());
                item->setCheckable(true);
                item->setChecked(state_->containsLocation(location.url, menuCategory));
                const QUrl url = location.url;
                connect(item, &QAction::toggled, this,
                        [this, url, menuCategory](bool on) { state_->setLocation(url, menuCategory, on); });
            }
            if (menuCategory != SmartReviewCategory::developerCaches) {
                menu->addSeparator();
                menu->addAction(QStringLiteral("Choose Exact Folder…"), this,
                                [this, menuCategory] { chooseAdditional(int(menuCategory)); });
            }
        });
        button->setMenu(menu);
        menus_.push_back(button);
        menus->addWidget(button);
    }
    menus->addStretch(1);
    lines->addLayout(menus);
    locationRows_ = new QVBoxLayout;
    locationRows_->setSpacing(4);
    lines->addLayout(locationRows_);
    lines->addWidget(SmartCleanLabels::wrapped(QStringLiteral("Extra locations are opt-in and checked against supported paths. Mail "
                                            "originals, active projects, private containers and unknown caches are not "
                                            "treated as disposable."),
                             10, QFont::Normal, Colour::secondaryInk, locationsPanel_));
    column->addWidget(locationsPanel_);
    return panel;
}

void SmartCleanView::showLocations()
{
    const std::vector<SmartCleanState::Location> locations = state_->additionalLocations();
    // Rebuilt only when the list differs from the rows shown.
    QStringList wanted;
    for (const auto& [category, url] : locations)
        wanted.append(category.rawValue() + QLatin1Char(':') + url.toString());
    if (locationRows_->property("shown").toStringList() == wanted && !(wanted.isEmpty() && locationRows_->count()))
        return;
    locationRows_->setProperty("shown", wanted);
    while (QLayoutItem* item = locationRows_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const auto& [category, url] : locations) {
        auto* row = new QWidget(locationsPanel_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(SmartCleanLabels::named(category.title(), 10, QFont::Medium, Colour::secondaryInk, row));
        line->addWidget(SmartCleanLabels::pathLabel(urlPath(url), 9, row), 1);
        QToolButton* remove = SmartCleanLabels::symbolButton(QStringLiteral("xmark.circle"), QStringLiteral("Exclude this location"),
                                           QStringLiteral("Exclude this location"), row);
        const QUrl target = url;
        connect(remove, &QToolButton::clicked, this, [this, target] { state_->removeLocation(target); });
        line->addWidget(remove);
        locationRows_->addWidget(row);
    }
}

void SmartCleanView::chooseRoot()
{
    if (!chooseFolders)
        return;
    QPointer<SmartCleanView> self(this);
    chooseFolders(QStringLiteral("Choose a Folder for Smart Clean"), QString(), false, [self](std::vector<QUrl> chosen) {
        if (self && !chosen.empty())
            self->state_->setRoot(chosen.front());
    });
}

void SmartCleanView::chooseAdditional(int category)
{
    const SmartReviewCategory which = SmartReviewCategory::Value(category);
    if (!chooseFolders || which == SmartReviewCategory::developerCaches)
        return;
    QPointer<SmartCleanView> self(this);
    chooseFolders(QStringLiteral("Include ") + which.title(),
                  QStringLiteral("Choose the exact supported folder. Dozi validates this scope when you scan; it never "
                                 "treats arbitrary private app data as disposable."),
                  true, [self, which](std::vector<QUrl> chosen) {
                      if (self && !chosen.empty())
                          self->state_->addLocations(chosen, which);
                  });
}

} // namespace dozi
