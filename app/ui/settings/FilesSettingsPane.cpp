#include "ui/settings/FilesSettingsPane.h"

#include "state/window/AppModel.h"
#include "state/window/AppSheet.h"
#include "state/services/DoziServices.h"
#include "state/window/PaneModel.h"
#include "ui/settings/DoziSettingsView.h"

#include <QPushButton>

namespace dozi {

FilesSettingsPane::FilesSettingsPane(DoziSettingsView& view, QWidget* parent)
    : SettingsForm(QStringLiteral("Files"), parent), services_(view.services())
{
    using Colour = SheetStyle::Colour;
    SettingsSection* views = addSection(QStringLiteral("File views"));
    views->addNote(QStringLiteral("View, sorting, grouping, icon size and hidden-file preferences are remembered per "
                                  "folder."),
                   13);
    viewOptions_ = views->addButton(QStringLiteral("View Options for Current Folder…"));
    hidden_ = views->addButton(QStringLiteral("Show Hidden Files in Current Folder"));

    SettingsSection* operations = addSection(QStringLiteral("File operations"));
    operations->addNote(QStringLiteral("Normal copy, move and rename actions run after validation. Conflicts and batch "
                                       "organisation show a review. Keep Both and Skip preserve existing files; "
                                       "replacing files is unavailable."),
                        13, Colour::ink);
    QPushButton* activity = operations->addButton(QStringLiteral("Activity & Recovery…"));
    operations->addNote(QStringLiteral("Undo is conditional: an item edited elsewhere or a missing drive can block "
                                       "restoration. Completed actions remain in Activity."),
                        10);
    finish();

    connect(viewOptions_, &QPushButton::clicked, this, [this] {
        if (AppModel* model = services_ ? services_->activeModel() : nullptr)
            model->setSheet(AppSheet::viewOptions);
    });
    connect(hidden_, &QPushButton::clicked, this, &FilesSettingsPane::toggleHidden);
    connect(activity, &QPushButton::clicked, this, [this] {
        if (services_)
            services_->showActivity();
    });
    connect(services_, &DoziServices::activeModelChanged, this, &FilesSettingsPane::followActiveModel);
    followActiveModel();
}

void FilesSettingsPane::followActiveModel()
{
    const bool active = services_ && services_->activeModel();
    viewOptions_->setEnabled(active);
    hidden_->setEnabled(active);
}

void FilesSettingsPane::toggleHidden()
{
    AppModel* model = services_ ? services_->activeModel() : nullptr;
    PaneModel* pane = model ? model->activePane() : nullptr;
    if (!pane)
        return;
    FolderViewPreferences preferences = pane->preferences();
    preferences.showHidden = !preferences.showHidden;
    pane->setPreferences(preferences);
    pane->persistView();
    pane->refresh();
}

} // namespace dozi
