#include "ui/settings/AdvancedSettingsPane.h"

#include "BuildChannel.h"
#include "common/FileUrl.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "state/application/SystemOpener.h"
#include "ui/settings/DoziSettingsView.h"

#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

namespace dozi {

QString AdvancedSettingsPane::buildDescription(const std::optional<QVariant>& channel)
{
    if (channel && channel->typeId() == QMetaType::QString)
        return channel->toString();
    return QStringLiteral("Release");
}

std::optional<QUrl> AdvancedSettingsPane::localDataFolder(const QString& dataLocation)
{
    if (dataLocation.isEmpty())
        return std::nullopt;
    return childUrl(fileUrl(dataLocation), QStringLiteral("Dozi"));
}

AdvancedSettingsPane::AdvancedSettingsPane(DoziSettingsView& view, QWidget* parent)
    : SettingsForm(QStringLiteral("Advanced"), parent), services_(view.services())
{
    using Colour = SheetStyle::Colour;
    SettingsSection* local = addSection(QStringLiteral("Local data"));
    local->addNote(QStringLiteral("Workspace references, layouts, appearance and operation receipts are stored in a "
                                  "local SQLite database. Your originals stay in their folders."),
                   13);
    QPushButton* show = local->addButton(QStringLiteral("Show Dozi’s Local Data"));
    QPushButton* activity = local->addButton(QStringLiteral("Open Activity & Recovery"));

    SettingsSection* compatibility = addSection(QStringLiteral("Compatibility"));
    compatibility->addValue(QStringLiteral("Platform"), platform)->setObjectName(QStringLiteral("platform"));
    compatibility->addValue(QStringLiteral("Distribution"), distribution)
        ->setObjectName(QStringLiteral("distribution"));
    compatibility->addValue(QStringLiteral("Current build"), buildDescription(buildChannel()))
        ->setObjectName(QStringLiteral("currentBuild"));
    compatibility->addNote(QStringLiteral("Desktop mode remains a preview until display, widget and workspace checks "
                                          "pass. Folder handoff varies by the requesting application."),
                           10, Colour::secondaryInk);
    finish();

    connect(show, &QPushButton::clicked, this, [this] {
        const std::optional<QUrl> folder =
            localDataFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        // What the opener answers is not shown: a missing folder reports nothing.
        if (folder && services_ && services_->context() && services_->context()->opener)
            services_->context()->opener->open(*folder, [](std::optional<QString>) {});
    });
    connect(activity, &QPushButton::clicked, this, [this] {
        if (services_)
            services_->showActivity();
    });
}

} // namespace dozi
