#include "ui/settings/AppearanceSettingsPane.h"

#include "state/window/AppModel.h"
#include "state/application/DoziAppearanceController.h"
#include "state/services/DoziServices.h"
#include "state/application/SystemIntegration.h"
#include "ui/kit/ChoiceGroup.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/settings/DoziSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

const std::array<FileKind, 6>& AppearanceSettingsPane::previewKinds()
{
    static const std::array<FileKind, 6> kinds{FileKind::folder, FileKind::document, FileKind::image,
                                               FileKind::video,  FileKind::archive,  FileKind::other};
    return kinds;
}

const std::array<std::pair<QString, QString>, 3>& AppearanceSettingsPane::themeChoices()
{
    static const std::array<std::pair<QString, QString>, 3> choices{{
        {QStringLiteral("System"), QStringLiteral("system")},
        {QStringLiteral("Light"), QStringLiteral("light")},
        {QStringLiteral("Dark"), QStringLiteral("dark")},
    }};
    return choices;
}

AppearanceSettingsPane::AppearanceSettingsPane(DoziSettingsView& view, QWidget* parent)
    : SettingsForm(QStringLiteral("Appearance"), parent), appearance_(DoziAppearanceController::shared()),
      integration_(view.services()->integration())
{
    using Colour = SheetStyle::Colour;
    SettingsSection* look = addSection(QStringLiteral("Appearance"));
    auto* themeRow = look->addLine();
    themeRow->addWidget(SheetStyle::namedLabel(QStringLiteral("Theme"), 13, QFont::Normal, Colour::ink, look->card()));
    themeRow->addStretch(1);
    themes_ = new ChoiceGroup(this);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (size_t i = 0; i < themeChoices().size(); ++i) {
        QPushButton* segment = SheetStyle::button(themeChoices()[i].first, look->card());
        segment->setCheckable(true);
        segment->setAccessibleName(themeChoices()[i].first);
        segment->setMinimumWidth(76);
        themes_->addButton(segment, int(i));
        segments->addWidget(segment);
    }
    themeRow->addLayout(segments);
    connect(themes_, &ChoiceGroup::chosen, this, [this](int id) {
        if (appearance_)
            appearance_->setProperty("binding", themeChoices()[size_t(id)].second);
        else
            showPreference();
    });
    if (appearance_)
        connect(appearance_, &DoziAppearanceController::preferenceChanged, this, &AppearanceSettingsPane::showPreference);
    showPreference();

    auto* preview = new QWidget(look->card());
    preview->setObjectName(QStringLiteral("artworkPreview"));
    auto* artworks = new QHBoxLayout(preview);
    artworks->setContentsMargins(0, 20, 0, 20);
    artworks->setSpacing(16);
    artworks->addStretch(1);
    for (FileKind kind : previewKinds()) {
        auto* stack = new QVBoxLayout;
        auto* artwork = new FolderArtwork(kind, std::nullopt, artworkSize, nullptr, preview);
        stack->addWidget(artwork, 0, Qt::AlignHCenter);
        QLabel* caption = SheetStyle::namedLabel(kind.title(), 10, QFont::Normal, Colour::ink, preview);
        caption->setAlignment(Qt::AlignHCenter);
        stack->addWidget(caption, 0, Qt::AlignHCenter);
        artworks->addLayout(stack);
    }
    artworks->addStretch(1);
    look->addRow(preview);
    look->addNote(QStringLiteral("Folder artwork is shared throughout Dozi. To customise a folder, use Folder "
                                 "Appearance in its context menu. Changes apply only in Dozi."),
                  12);

    SettingsSection* access = addSection(QStringLiteral("Accessibility"));
    access->addNote(QStringLiteral("Dozi follows the desktop’s reduce-animation and high-contrast settings. Native "
                                   "keyboard focus and controls remain available in both themes."),
                    13, Colour::ink);
    QPushButton* open = access->addButton(QStringLiteral("Open Accessibility Settings"));
    connect(open, &QPushButton::clicked, this, [this] {
        if (integration_)
            integration_->openAccessibilitySettings();
    });
    finish();
}

void AppearanceSettingsPane::showPreference()
{
    const QString preference = appearance_ ? appearance_->preference() : QStringLiteral("system");
    for (size_t i = 0; i < themeChoices().size(); ++i) {
        QAbstractButton* segment = themes_->button(int(i));
        const bool chosen = themeChoices()[i].second == preference;
        if (chosen)
            themes_->show(int(i));
        // Fusion's checked look is faint in the dark palette: the choice is also in bold.
        QFont font = segment->font();
        font.setBold(chosen);
        segment->setFont(font);
    }
}

} // namespace dozi
