#include "ui/settings/GeneralSettingsPane.h"

#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "state/application/SystemIntegration.h"
#include "ui/settings/DoziSettingsView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

QString GeneralSettingsPane::versionText(const QString& version)
{
    return QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("—") : version);
}

GeneralSettingsPane::GeneralSettingsPane(DoziSettingsView& view, const std::optional<QImage>& image, QWidget* parent)
    : SettingsForm(QStringLiteral("General"), parent), integration_(view.services()->integration())
{
    using Colour = SheetStyle::Colour;
    SettingsSection* about = addSection();
    auto* identity = about->addLine();
    identity->setSpacing(18);
    if (image && !image->isNull()) {
        auto* picture = new QLabel(about->card());
        picture->setObjectName(QStringLiteral("mascot"));
        picture->setFixedSize(mascotSide, mascotSide);
        picture->setAlignment(Qt::AlignCenter);
        const qreal ratio = devicePixelRatioF();
        QPixmap scaled = QPixmap::fromImage(image->scaled(QSize(mascotSide, mascotSide) * ratio, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
        scaled.setDevicePixelRatio(ratio);
        picture->setPixmap(scaled);
        identity->addWidget(picture);
    }
    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    lines->addWidget(SheetStyle::namedLabel(QStringLiteral("Dozi"), 22, QFont::Bold, Colour::ink, about->card()));
    lines->addWidget(SheetStyle::namedLabel(QStringLiteral("Your files. A clearer place."), 13, QFont::Normal,
                                            Colour::secondaryInk, about->card()));
    lines->addWidget(SheetStyle::namedLabel(versionText(QCoreApplication::applicationVersion()), 10, QFont::Normal,
                                            Colour::secondaryInk, about->card()));
    identity->addLayout(lines);
    identity->addStretch(1);
    QPushButton* introduction = about->addButton(QStringLiteral("Show Introduction…"));
    QPointer<DoziSettingsView> settings(&view);
    connect(introduction, &QPushButton::clicked, this, [settings] {
        if (settings)
            settings->setShowingIntroduction(true);
    });

    SettingsSection* opening = addSection(QStringLiteral("Folder opening"));
    currentHandler_ = opening->addValue(QStringLiteral("Current folder application"), QString());
    currentHandler_->setObjectName(QStringLiteral("currentFolderApplication"));
    auto* buttons = opening->addLine();
    useDozi_ = SheetStyle::button(QStringLiteral("Use Dozi for Folders"), opening->card());
    restore_ = SheetStyle::button(QStringLiteral("Restore Previous Application"), opening->card());
    for (QPushButton* button : {useDozi_, restore_}) {
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    opening->addNote(QStringLiteral("This changes supported folder-opening requests. Other apps’ Open and Save panels "
                                    "remain the desktop’s own panels."),
                     10);
    message_ = opening->addNote(QString(), 10, Colour::ink);
    message_->setObjectName(QStringLiteral("folderOpeningMessage"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    finish();

    if (!integration_) {
        useDozi_->setEnabled(false);
        restore_->setEnabled(false);
        return;
    }
    // Each press starts one more request; the buttons follow the handler, not the press.
    connect(useDozi_, &QPushButton::clicked, this, [this] {
        if (integration_)
            (void)integration_->makeDefault();
    });
    connect(restore_, &QPushButton::clicked, this, [this] {
        if (integration_)
            (void)integration_->restoreDefault();
    });
    connect(integration_, &SystemIntegration::isDefaultFolderAppChanged, this, &GeneralSettingsPane::showIntegration);
    connect(integration_, &SystemIntegration::messageChanged, this, &GeneralSettingsPane::showIntegration);
    showIntegration();
}

void GeneralSettingsPane::showIntegration()
{
    const bool isDefault = integration_->isDefaultFolderApp();
    SheetStyle::setNamedText(currentHandler_, isDefault ? QStringLiteral("Dozi") : QStringLiteral("System default"));
    useDozi_->setEnabled(!isDefault);
    restore_->setEnabled(isDefault);
    const std::optional<QString>& message = integration_->message();
    SheetStyle::setNamedText(message_, message.value_or(QString()));
    message_->setVisible(message.has_value());
}

} // namespace dozi
