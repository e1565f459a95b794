#include "ui/settings/DesktopSettingsPane.h"

#include "state/desktop/DesktopController.h"
#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "ui/kit/SelectableText.h"
#include "ui/settings/DoziSettingsView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

namespace dozi {

DesktopSettingsPane::DesktopSettingsPane(DoziSettingsView& view, QWidget* parent)
    : SettingsForm(QStringLiteral("Desktop"), parent), desktop_(&view.services()->desktop())
{
    using Colour = SheetStyle::Colour;
    SettingsSection* shelves = addSection(QStringLiteral("Desktop shelves"));
    toggle_ = new QCheckBox(QStringLiteral("Enable desktop shelves"), shelves->card());
    toggle_->setAccessibleName(toggle_->text());
    shelves->addRow(toggle_);
    unavailable_ = shelves->addNote(QString(), 10);
    unavailable_->setObjectName(QStringLiteral("shelvesUnavailable"));

    progress_ = new QWidget(shelves->card());
    auto* progressLine = new QHBoxLayout(progress_);
    progressLine->setContentsMargins(0, 0, 0, 0);
    auto* busy = new QProgressBar(progress_);
    SheetStyle::makeBusyBar(busy, QSize(60, 6), checkingText);
    progressLine->addWidget(busy);
    progressLine->addWidget(SheetStyle::namedLabel(checkingText, 10, QFont::Normal, Colour::secondaryInk, progress_));
    progressLine->addStretch(1);
    shelves->addRow(progress_);

    QLabel* preview = SheetStyle::label(QStringLiteral("Desktop preview"), 10, QFont::DemiBold, shelves->card());
    preview->setAccessibleName(preview->text());
    SheetStyle::setColour(preview, SheetStyle::warning());
    shelves->addRow(preview);
    shelves->addNote(QStringLiteral("Shelves display your real Desktop files by kind, over your existing wallpaper. "
                                    "Grouping and arranging shelves never moves an original."),
                     12);

    shelves_ = new QWidget(shelves->card());
    auto* visibleLine = new QHBoxLayout(shelves_);
    visibleLine->setContentsMargins(0, 0, 0, 0);
    visibleLine->addWidget(
        SheetStyle::namedLabel(QStringLiteral("Visible shelves"), 13, QFont::Normal, Colour::ink, shelves_));
    visibleLine->addStretch(1);
    count_ = SheetStyle::namedLabel(QString(), 13, QFont::Normal, Colour::secondaryInk, shelves_);
    count_->setObjectName(QStringLiteral("visibleShelves"));
    visibleLine->addWidget(count_);
    shelves->addRow(shelves_);
    QPushButton* reset = shelves->addButton(QStringLiteral("Reset Shelf Layout"));
    reset_ = reset->parentWidget();
    error_ = new SelectableText(QString(), shelves->card());
    error_->setObjectName(QStringLiteral("shelvesError"));
    SheetStyle::setColour(error_, SheetStyle::failure());
    shelves->addRow(error_);

    SettingsSection* setup = addSection(QStringLiteral("Setup and restoration"));
    setup->addNote(QStringLiteral("Keep your desktop’s own icons visible while checking Dozi. If you prefer only "
                                  "shelves, turn them off in your desktop’s settings. Turn them back on whenever you "
                                  "disable or quit Dozi."),
                   13, Colour::ink);
    QPushButton* guidance = setup->addButton(QStringLiteral("Desktop Setup & Restore…"));
    setup->addNote(QStringLiteral("Check widgets, Show Desktop, workspaces and every connected display before relying "
                                  "on desktop mode. Your desktop’s own file manager remains available."),
                   10);
    finish();

    QPointer<DoziSettingsView> settings(&view);
    connect(guidance, &QPushButton::clicked, this, [settings] {
        if (settings && settings->showDesktopGuidance)
            settings->showDesktopGuidance();
    });
    // The toggle shows the controller's state: a click asks, the controller answers.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (!desktop_)
            return;
        if (on)
            desktop_->enable();
        else
            desktop_->disable();
        showState();
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        if (desktop_)
            desktop_->resetLayout();
    });
    connect(desktop_, &DesktopController::isEnabledChanged, this, &DesktopSettingsPane::showState);
    connect(desktop_, &DesktopController::isEnablingChanged, this, &DesktopSettingsPane::showState);
    connect(desktop_, &DesktopController::shelfCountChanged, this, &DesktopSettingsPane::showState);
    connect(desktop_, &DesktopController::errorChanged, this, &DesktopSettingsPane::showState);
    showState();
}

void DesktopSettingsPane::showState()
{
    if (!desktop_)
        return;
    const bool enabled = desktop_->isEnabled();
    const bool enabling = desktop_->isEnabling();
    const std::optional<QString> reason = desktop_->unavailableReason();
    {
        // Shown, not asked for: only a change the person makes reaches the controller.
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(enabled);
    }
    toggle_->setEnabled(!enabling && (!reason || enabled));
    SheetStyle::setNamedText(unavailable_, reason.value_or(QString()));
    unavailable_->setVisible(reason.has_value());
    progress_->setVisible(enabling);
    SheetStyle::setNamedText(count_, QString::number(desktop_->shelfCount()));
    shelves_->setVisible(enabled);
    // Also while the shelves stay off for a stored layout that cannot be read: the way out.
    reset_->setVisible(enabled || (desktop_->layoutDamaged() && !enabling));
    const std::optional<QString> error = desktop_->error();
    if (error_->text() != error.value_or(QString()))
        error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
}

} // namespace dozi
