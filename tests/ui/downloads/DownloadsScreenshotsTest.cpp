// Pictures of the group bar, the breakdown and the tidy sheet in light and dark, written only
// when DOZI_SHOTS names a folder (they are looked at, not compared).
#include "DownloadsFixture.h"

#include "state/application/DoziAppearanceController.h"
#include "ui/downloads/SmartDownloadsBreakdownView.h"
#include "ui/downloads/SmartDownloadsGroupBar.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/downloads/TidySheet.h"
#include "ui/theme/DoziTheme.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dozi::test {
namespace {

struct DownloadsScreenshotsTest : DownloadsFixture {
    // A panel in a theme colour holding one view, grabbed once its passes have run.
    void shootPanel(QWidget* view, int width, const DoziColor& background, const QString& file)
    {
        QWidget panel;
        panel.setAutoFillBackground(true);
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, background.color());
        panel.setPalette(palette);
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(24, 20, 24, 20);
        view->setParent(&panel);
        layout->addWidget(view);
        layout->addStretch(1);
        panel.resize(width, panel.sizeHint().height());
        panel.show();
        for (int i = 0; i < 5; ++i)
            spin(std::chrono::milliseconds(30));
        panel.resize(width, panel.sizeHint().height());
        spin(std::chrono::milliseconds(30));
        panel.grab().save(file);
    }
    void shootSheet(TidySheet* sheet, const QString& file)
    {
        auto* dialog = qobject_cast<SheetDialog*>(sheet->parentWidget());
        for (int i = 0; i < 5; ++i)
            spin(std::chrono::milliseconds(30));
        dialog->grab().save(file);
    }
};

TEST_F(DownloadsScreenshotsTest, BarBreakdownAndTidySheetLightAndDark)
{
    const QString folder = qEnvironmentVariable("DOZI_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "DOZI_SHOTS not set";
    QDir().mkpath(folder);
    add({QStringLiteral("holiday.jpg"), QStringLiteral("beach.png"), QStringLiteral("receipt.pdf"),
         QStringLiteral("notes.txt"), QStringLiteral("track.mp3"), QStringLiteral("backup.zip"),
         QStringLiteral("setup.part"), QStringLiteral("Projects/"), QStringLiteral("Old stuff/")});
    makeDir(path(QStringLiteral("Images")));
    writeFile(path(QStringLiteral("Images/beach.png")), "already there");
    writeFile(path(QStringLiteral("holiday.jpg")), QByteArray(240000, 'x'));
    writeFile(path(QStringLiteral("backup.zip")), QByteArray(120000, 'x'));
    writeFile(path(QStringLiteral("track.mp3")), QByteArray(60000, 'x'));
    DoziAppearanceController appearance(defaults, std::nullopt, std::nullopt, nullptr);

    for (bool dark : {false, true}) {
        DoziTheme::setEffectiveDark(dark);
        QApplication::setPalette(DoziTheme::palette(dark ? Appearance::dark : Appearance::light));
        appearance.setPreference(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");

        auto app = open(FileGrouping::kind);
        PaneModel* pane = app->activePane();
        shootPanel(new SmartDownloadsGroupBar(pane, app.get()), 1000, DoziTheme::canvas(),
                   folder + QStringLiteral("/group-bar-kind") + suffix);
        pane->setDownloadsGroupID(QStringLiteral("kind-image"));
        shootPanel(new SmartDownloadsGroupBar(pane, app.get()), 1000, DoziTheme::canvas(),
                   folder + QStringLiteral("/group-bar-chosen") + suffix);
        pane->setDownloadsGroupID(std::nullopt);
        auto* breakdown = new SmartDownloadsBreakdownView(pane, app.get());
        breakdown->setExclusionsOpen(true);
        shootPanel(breakdown, 320, DoziTheme::card(), folder + QStringLiteral("/breakdown") + suffix);

        FolderViewPreferences preferences = pane->preferences();
        preferences.grouping = FileGrouping::date;
        pane->setPreferences(preferences);
        waitForSnapshot(*pane);
        shootPanel(new SmartDownloadsGroupBar(pane, app.get()), 1000, DoziTheme::canvas(),
                   folder + QStringLiteral("/group-bar-date") + suffix);

        // The sheet while preparing (the engine has not answered), ready, and working.
        auto scripted = std::make_shared<ScriptedGateway>();
        auto real = context->gateway;
        context->gateway = scripted;
        {
            auto* dialog = new SheetDialog(window.get());
            auto* sheet = new TidySheet(app.get());
            dialog->setContent(sheet);
            dialog->show();
            ASSERT_TRUE(waitFor([&] { return !scripted->plans.empty(); }));
            shootSheet(sheet, folder + QStringLiteral("/tidy-preparing") + suffix);
            auto& asked = scripted->plans.back();
            FileOperationPlan plan;
            plan.id = QUuid::createUuid();
            for (const QUrl& source : asked.sources) {
                FileOperationItem item;
                item.id = QUuid::createUuid();
                item.source = source;
                item.fingerprint = FileFingerprint{};
                plan.items.push_back(item);
            }
            ScriptedGateway::resolve(asked.promise, Result<FileOperationPlan>(plan));
            ASSERT_TRUE(waitFor([&] { return !sheet->preparing(); }));
            shootSheet(sheet, folder + QStringLiteral("/tidy-ready") + suffix);
            sheet->moveButton()->click();
            shootSheet(sheet, folder + QStringLiteral("/tidy-working") + suffix);
            dialog->dismiss();
        }
        context->gateway = real;
        app.reset();
        spin(std::chrono::milliseconds(50));
    }
}

} // namespace
} // namespace dozi::test
