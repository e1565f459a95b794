/*
 * Builds a settings panel with up to two parts, a theme picker and the folder-opening controls,
 * each made only when its controller was passed in. Clicks go out to the controllers. Their change
 * signals come back to showPreference() and showIntegration(), which set the widgets from the
 * controllers' current values, so the click handlers need not update labels or enabled states
 * themselves. Both controllers are held by QPointer and may be destroyed before the panel.
 */
#include "ui/standins/GeneralSettingsSection.h"

#include "state/DoziAppearanceController.h"
#include "state/SystemIntegration.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

// Changes only the weight: the label's own font is copied, made bold and set again, so family and
// size stay as the style gave them.
QLabel* header(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Pairs of button text and preference value. The position in this list is also the button id, so
// the constructor and showPreference() both depend on this one order.
const std::vector<std::pair<QString, QString>> themeChoices = {
    {QStringLiteral("System"), QStringLiteral("system")},
    {QStringLiteral("Light"), QStringLiteral("light")},
    {QStringLiteral("Dark"), QStringLiteral("dark")},
};

} // namespace

GeneralSettingsSection::GeneralSettingsSection(DoziAppearanceController* appearance, SystemIntegration* integration,
                                               QWidget* parent)
    : QWidget(parent), appearance_(appearance), integration_(integration)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Without a controller themes_ stays null; showPreference() is called and connected only
    // inside this branch, so it can use themes_ unchecked.
    if (appearance_) {
        layout->addWidget(header(QStringLiteral("Appearance"), this));
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("Theme"), this);
        row->addWidget(label);
        themes_ = new QButtonGroup(this);
        themes_->setExclusive(true);
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        for (size_t i = 0; i < themeChoices.size(); ++i) {
            auto* segment = new QPushButton(themeChoices[i].first, this);
            segment->setCheckable(true);
            segment->setAccessibleName(themeChoices[i].first);
            // The id is the index into themeChoices: a click on "Dark" arrives as id 2 and writes
            // "dark".
            themes_->addButton(segment, int(i));
            segments->addWidget(segment);
        }
        row->addLayout(segments);
        row->addStretch(1);
        layout->addLayout(row);
        // Ignores clicks once the controller is gone, and while showPreference() is setting the
        // buttons, so showing a preference cannot write it back.
        connect(themes_, &QButtonGroup::idClicked, this, [this](int id) {
            if (!appearance_ || changing_)
                return;
            // The property is found by its name at run time, so the compiler will not notice if
            // "binding" is renamed. The value is set before apply() is called.
            appearance_->setProperty("binding", themeChoices[size_t(id)].second);
            appearance_->apply();
        });
        connect(appearance_, &DoziAppearanceController::preferenceChanged, this, &GeneralSettingsSection::showPreference);
        // The signal reports only later changes, so the current preference has to be shown once
        // here.
        showPreference();
    }

    if (integration_) {
        layout->addWidget(header(QStringLiteral("Folder opening"), this));
        auto* form = new QFormLayout;
        currentHandler_ = new QLabel(this);
        // Read as its text ("Dozi" or "System default") in the accessibility tree.
        currentHandler_->setObjectName(QStringLiteral("currentFolderApplication"));
        form->addRow(QStringLiteral("Current folder application"), currentHandler_);
        layout->addLayout(form);
        auto* buttons = new QHBoxLayout;
        useDozi_ = new QPushButton(QStringLiteral("Use Dozi for Folders"), this);
        restore_ = new QPushButton(QStringLiteral("Restore Previous Application"), this);
        buttons->addWidget(useDozi_);
        buttons->addWidget(restore_);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        message_ = new QLabel(this);
        message_->setAccessibleName(QStringLiteral("Folder opening message"));
        message_->setWordWrap(true);
        layout->addWidget(message_);
        auto* connectButton = new QPushButton(QStringLiteral("Connect to Server…"), this);
        auto* connectRow = new QHBoxLayout;
        connectRow->addWidget(connectButton);
        connectRow->addStretch(1);
        layout->addLayout(connectRow);

        // Each of the three handlers tests the pointer at click time, because the buttons outlive
        // a destroyed controller.
        connect(useDozi_, &QPushButton::clicked, this, [this] {
            if (integration_)
                integration_->makeDefault();
        });
        connect(restore_, &QPushButton::clicked, this, [this] {
            if (integration_)
                integration_->restoreDefault();
        });
        connect(connectButton, &QPushButton::clicked, this, [this] {
            if (integration_)
                integration_->connectToServer();
        });
        // Both signals lead to the same full refresh, so it does not matter which of them comes
        // first.
        connect(integration_, &SystemIntegration::isDefaultFolderAppChanged, this,
                &GeneralSettingsSection::showIntegration);
        connect(integration_, &SystemIntegration::messageChanged, this, &GeneralSettingsSection::showIntegration);
        showIntegration();
    }
    // Takes up the spare height, keeping the controls at the top however many parts were built.
    layout->addStretch(1);
}

void GeneralSettingsSection::showPreference()
{
    changing_ = true;
    for (size_t i = 0; i < themeChoices.size(); ++i) {
        QAbstractButton* segment = themes_->button(int(i));
        // For "dark" only index 2 matches, and checking it unchecks the previous button because
        // the group is exclusive. A preference not in the list leaves the checked button as it was
        // and no text bold.
        const bool chosen = themeChoices[i].second == appearance_->preference();
        if (chosen)
            segment->setChecked(true);
        // Fusion's checked look is faint in the dark palette: the choice is also in bold.
        QFont font = segment->font();
        font.setBold(chosen);
        segment->setFont(font);
    }
    changing_ = false;
}

// Sets every folder-opening widget from one reading of the role, so exactly one of the two buttons
// is enabled: when Dozi is the default, only the restore button is.
void GeneralSettingsSection::showIntegration()
{
    const bool isDefault = integration_->isDefaultFolderApp();
    currentHandler_->setText(isDefault ? QStringLiteral("Dozi") : QStringLiteral("System default"));
    useDozi_->setEnabled(!isDefault);
    restore_->setEnabled(isDefault);
    // No message gives an empty text, which clears whatever an earlier action left there.
    message_->setText(integration_->message().value_or(QString()));
}

} // namespace dozi
