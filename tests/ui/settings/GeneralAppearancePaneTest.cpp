// The General and Appearance panes on the real folder-handler and appearance controllers.
#include "SettingsFixture.h"

#include "state/application/DoziAppearanceController.h"
#include "state/application/SystemIntegration.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/settings/AppearanceSettingsPane.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "UiTestSupport.h"
#include "theme/ThemeTestSupport.h"

#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

using GeneralPane = SettingsFixture;
using AppearancePane = SettingsFixture;

QLabel* labelNamed(QWidget& root, const QString& objectName)
{
    return root.findChild<QLabel*>(objectName);
}

TEST_F(GeneralPane, HandlerButtonsFollowTheHandlerBothWays)
{
    auto view = showView();
    QWidget& pane = *view->pane(QStringLiteral("general"));
    QLabel* handler = labelNamed(pane, QStringLiteral("currentFolderApplication"));
    ASSERT_NE(handler, nullptr);
    QAbstractButton* use = findText(pane, QStringLiteral("Use Dozi for Folders"));
    QAbstractButton* restore = findText(pane, QStringLiteral("Restore Previous Application"));
    ASSERT_TRUE(use && restore);
    ASSERT_TRUE(waitUntil([&] { return use->isEnabled(); }));
    EXPECT_EQ(handler->text(), QStringLiteral("System default"));
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_FALSE(shownWithin(labelNamed(pane, QStringLiteral("folderOpeningMessage")), &pane));

    use->click();
    ASSERT_TRUE(waitUntil([&] { return handler->text() == QLatin1String("Dozi"); }));
    EXPECT_FALSE(use->isEnabled());
    EXPECT_TRUE(restore->isEnabled());
    EXPECT_EQ(labelNamed(pane, QStringLiteral("folderOpeningMessage"))->text(), SystemIntegration::madeDefault);

    restore->click();
    ASSERT_TRUE(waitUntil([&] { return handler->text() == QLatin1String("System default"); }));
    QLabel* message = labelNamed(pane, QStringLiteral("folderOpeningMessage"));
    EXPECT_EQ(message->text(), QStringLiteral("The previous folder application has been restored."));
    EXPECT_TRUE(shownWithin(message, &pane));
    EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(use->isEnabled());
    EXPECT_FALSE(restore->isEnabled());
    keepShot(view->grab().toImage(), QStringLiteral("settings-general-light"));
}

TEST_F(GeneralPane, VersionMascotAndNoServerButton)
{
    EXPECT_EQ(GeneralSettingsPane::versionText(QStringLiteral("1.2.3")), QStringLiteral("Version 1.2.3"));
    const QString previous = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    auto view = showView();
    QCoreApplication::setApplicationVersion(previous);
    QWidget& shown = *view->pane(QStringLiteral("general"));
    EXPECT_NE(findText<QLabel>(shown, QStringLiteral("Version —")), nullptr);
    EXPECT_NE(shown.findChild<QLabel*>(QStringLiteral("mascot")), nullptr) << "the shipped picture";
    EXPECT_EQ(findText(shown, QStringLiteral("Connect to Server…")), nullptr);

    GeneralSettingsPane bare(*view, std::nullopt);
    EXPECT_EQ(bare.findChild<QLabel*>(QStringLiteral("mascot")), nullptr);
    EXPECT_NE(findText<QLabel>(bare, QStringLiteral("Dozi")), nullptr);
    EXPECT_NE(findText(bare, QStringLiteral("Show Introduction…")), nullptr);

    findText(shown, QStringLiteral("Show Introduction…"))->click();
    EXPECT_TRUE(view->showingIntroduction());
}

TEST_F(AppearancePane, SegmentsWriteThroughTheBindingAndFollowChanges)
{
    auto view = showView();
    QWidget& pane = *view->pane(QStringLiteral("appearance"));
    EXPECT_TRUE(findText(pane, QStringLiteral("System"))->isChecked());
    findText(pane, QStringLiteral("Dark"))->click();
    EXPECT_EQ(appearance->preference(), QStringLiteral("dark"));
    EXPECT_EQ(defaults->stringValue(DoziAppearanceController::preferenceKey), QStringLiteral("dark"));
    settleEvents();
    keepShot(view->grab().toImage(), QStringLiteral("settings-appearance-dark"));
    appearance->setPreference(QStringLiteral("light"));
    EXPECT_TRUE(findText(pane, QStringLiteral("Light"))->isChecked());
    findText(pane, QStringLiteral("System"))->click();
    EXPECT_EQ(defaults->stringValue(DoziAppearanceController::preferenceKey), QStringLiteral("system"));
}

TEST_F(AppearancePane, PreviewShowsSixKindsInOrderWithoutStoredAppearances)
{
    auto view = showView();
    QWidget* preview = view->pane(QStringLiteral("appearance"))->findChild<QWidget*>(QStringLiteral("artworkPreview"));
    ASSERT_NE(preview, nullptr);
    const QList<FolderArtwork*> artworks = preview->findChildren<FolderArtwork*>();
    ASSERT_EQ(artworks.size(), 6);
    QStringList captions;
    for (QLabel* label : preview->findChildren<QLabel*>())
        captions.append(label->text());
    EXPECT_EQ(captions, (QStringList{"Folders", "Documents", "Images", "Video", "Archives", "Other"}));
    for (FolderArtwork* artwork : artworks) {
        EXPECT_EQ(artwork->artworkSize(), 70);
        EXPECT_FALSE(artwork->appearance().has_value());
        EXPECT_FALSE(artwork->insight().has_value());
    }
}

TEST_F(AppearancePane, AccessibilitySettingsByDesktop)
{
    const std::vector<std::pair<QString, QStringList>> table{
        {QStringLiteral("GNOME"), {"gnome-control-center", "universal-access"}},
        {QStringLiteral("ubuntu:GNOME"), {"gnome-control-center", "universal-access"}},
        {QStringLiteral("KDE"), {"systemsettings", "kcm_access"}},
        {QStringLiteral("XFCE"), {"xfce4-accessibility-settings"}},
        {QStringLiteral("LXQt"), {}},
        {QString(), {}},
    };
    for (const auto& [desktop, command] : table)
        EXPECT_EQ(SystemIntegration::accessibilitySettingsCommand(desktop), command) << desktop.toStdString();

    currentDesktop = QStringLiteral("KDE");
    auto view = showView();
    findText(*view->pane(QStringLiteral("appearance")), QStringLiteral("Open Accessibility Settings"))->click();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front(), (QStringList{"systemsettings", "kcm_access"}));
}

TEST_F(AppearancePane, UnknownDesktopOpensNothing)
{
    currentDesktop = QStringLiteral("Sway");
    auto view = showView();
    findText(*view->pane(QStringLiteral("appearance")), QStringLiteral("Open Accessibility Settings"))->click();
    EXPECT_TRUE(started.empty());
}

} // namespace
} // namespace dozi::test
