/*
 * Drives the general settings section by its buttons and checks both sides: the widgets, and the
 * appearance preference and folder handler behind them. The desktop's handler index works on
 * folders inside a TempDir, and preferences live in memory. Handler changes reach the widgets with
 * a delay, so the test polls for them, while appearance changes are expected at once.
 */
#include "platform/MimeAppsIndex.h"
#include "state/DoziAppearanceController.h"
#include "state/SystemIntegration.h"
#include "support/TempDir.h"
#include "theme/ThemeTestSupport.h"
#include "ui/standins/GeneralSettingsSection.h"
#include "ui/theme/QtAppearanceSurface.h"
#include "UiTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

// Finds a button by its exact text and gives null when none matches. The callers use the result
// unchecked, so the texts here must follow the labels.
QPushButton* button(QWidget& root, const QString& text)
{
    for (QPushButton* candidate : root.findChildren<QPushButton*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

} // namespace

TEST(GeneralSettingsSection, DrivesTheAppearanceAndTheFolderHandler)
{
    TempDir temp;
    const QString config = temp.path() + QStringLiteral("/config");
    const QString data = temp.path() + QStringLiteral("/data");
    QDir().mkpath(config);
    QDir().mkpath(data + QStringLiteral("/applications"));
    QFile entry(data + QStringLiteral("/applications/dozi.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Dozi\nExec=dozi\n");
    // Closing flushes the buffered text to disk, so the entry is complete before the index is
    // built on this folder.
    entry.close();

    QtAppearanceSurface surface(nullptr);
    auto defaults = std::make_shared<MemoryUserDefaults>();
    DoziAppearanceController appearance(defaults, std::nullopt, std::nullopt, &surface);
    SystemIntegration::Desktop desktop;
    desktop.handlers = std::make_shared<MimeAppsIndex>(MimeAppsIndex::Paths{config, {}, data, {}, {}});
    SystemIntegration integration(defaults, desktop);

    // Declared after the controller and the integration it points to, so it is destroyed before
    // them.
    GeneralSettingsSection section(&appearance, &integration);
    section.resize(680, 320);
    section.setAutoFillBackground(true);
    section.show();
    ASSERT_TRUE(waitUntil([&] { return button(section, "Use Dozi for Folders")->isEnabled(); }));
    QLabel* handler = nullptr;
    // Looked up by object name, because the label's text is what changes during the test.
    for (QLabel* label : section.findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("currentFolderApplication"))
            handler = label;
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->text(), "System default");
    EXPECT_FALSE(button(section, "Restore Previous Application")->isEnabled());
    EXPECT_TRUE(button(section, "System")->isChecked());

    button(section, "Light")->click();
    EXPECT_EQ(appearance.preference(), "light");
    EXPECT_EQ(defaults->stringValue(DoziAppearanceController::preferenceKey), QStringLiteral("light"));
    settleEvents();
    keepShot(section.grab().toImage(), QStringLiteral("settings-general-light"));

    button(section, "Use Dozi for Folders")->click();
    ASSERT_TRUE(waitUntil([&] { return handler->text() == QLatin1String("Dozi"); }));
    EXPECT_FALSE(button(section, "Use Dozi for Folders")->isEnabled());
    EXPECT_TRUE(button(section, "Restore Previous Application")->isEnabled());

    button(section, "Dark")->click();
    EXPECT_EQ(appearance.preference(), "dark");
    settleEvents();
    keepShot(section.grab().toImage(), QStringLiteral("settings-general-dark"));

    // A change from elsewhere moves the picker.
    appearance.setPreference(QStringLiteral("system"));
    EXPECT_TRUE(button(section, "System")->isChecked());
    // The effective appearance and the application palette are process-wide, so light is put back
    // for whatever runs next.
    DoziTheme::setEffectiveDark(false);
    QApplication::setPalette(DoziTheme::palette(Appearance::light));
}
