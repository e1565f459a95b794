// Pictures of every sheet in light and dark, written only when DOZI_SHOTS names a folder
// (they are looked at, not compared).
#include "SheetsFixture.h"

#include "operations/OperationReceipt.h"
#include "state/application/DoziAppearanceController.h"
#include "ui/sheets/ActivitySheet.h"
#include "ui/introduction/DoziOnboardingView.h"
#include "ui/kit/LazyRowList.h"
#include "ui/sheets/NameActionSheet.h"
#include "ui/sheets/OperationReviewView.h"
#include "ui/sheets/QuickActionsSheet.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/sheets/TagsSheet.h"
#include "ui/theme/DoziTheme.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

namespace dozi::test {
namespace {

using ScreenshotsTest = SheetsFixture;

void shoot(QWidget* window, const QString& folder, const QString& name, QWidget* content,
           const std::function<void()>& ready = {})
{
    auto* dialog = new SheetDialog(window);
    dialog->setContent(content);
    dialog->show();
    QCoreApplication::processEvents();
    if (ready)
        ready();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        spin(std::chrono::milliseconds(40));
    }
    dialog->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    dialog->dismiss();
}

OperationReceipt receipt(OperationKind kind, OperationStatus status, std::vector<OperationItemStatus> items,
                         double startedAt, const QString& folder)
{
    OperationReceipt made;
    made.id = QUuid::createUuid();
    made.kind = kind;
    made.status = status;
    made.startedAt = Date::fromUnixSeconds(startedAt);
    int n = 0;
    for (OperationItemStatus itemStatus : items) {
        OperationItemResult item;
        item.id = QUuid::createUuid();
        item.source = QUrl::fromLocalFile(folder + QStringLiteral("/report %1.pdf").arg(++n));
        item.destination = QUrl::fromLocalFile(folder + QStringLiteral("/Archive/report %1.pdf").arg(n));
        item.status = itemStatus;
        if (n == 1 && kind == OperationKind::move) {
            item.stagingURL = QUrl::fromLocalFile(folder + QStringLiteral("/.dozi-staging/report 1.pdf"));
            item.recoveryURL = QUrl::fromLocalFile(folder + QStringLiteral("/a.txt"));
        }
        made.items.push_back(item);
    }
    return made;
}

TEST_F(ScreenshotsTest, EverySheetLightAndDark)
{
    const QString folder = qEnvironmentVariable("DOZI_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "DOZI_SHOTS not set";
    auto scripted = std::make_shared<ScriptedGateway>();
    context->gateway = scripted;
    AppModel& model = openWindow();
    scripted->resolve(scripted->histories.back(), Result<std::vector<OperationReceipt>>(std::vector<OperationReceipt>{}));
    settle(model);
    DoziAppearanceController appearance(defaults, std::nullopt, std::nullopt, nullptr);
    const QString files = temp.file(QStringLiteral("files"));

    for (bool dark : {false, true}) {
        DoziTheme::setEffectiveDark(dark);
        QApplication::setPalette(DoziTheme::palette(dark ? Appearance::dark : Appearance::light));
        appearance.setPreference(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        QDir().mkpath(folder + QStringLiteral("/27"));
        QDir().mkpath(folder + QStringLiteral("/36"));

        for (int page = 0; page < 3; ++page) {
            auto* view = new DoziOnboardingView([] {}, &appearance);
            view->setReduceMotion(true);
            for (int i = 0; i < page; ++i)
                view->advance();
            shoot(window.get(), folder + QStringLiteral("/27"), QStringLiteral("introduction-page%1").arg(page + 1) + suffix,
                  view);
        }
        shoot(window.get(), folder + QStringLiteral("/27"), QStringLiteral("placeholder-tags") + suffix,
              new TagsSheet(&model));
        shoot(window.get(), folder + QStringLiteral("/27"), QStringLiteral("quick-actions") + suffix,
              new QuickActionsSheet(&model));
        auto* filtered = new QuickActionsSheet(&model);
        filtered->field()->setText(QStringLiteral("view"));
        shoot(window.get(), folder + QStringLiteral("/27"), QStringLiteral("quick-actions-view") + suffix, filtered);

        // A two-item compress plan with warnings and one item skipped.
        FileOperationPlan plan;
        plan.id = QUuid::createUuid();
        plan.kind = OperationKind::compressZIP;
        plan.warnings = {QStringLiteral("The archive will be created beside the first item."),
                         QStringLiteral("Hidden files inside folders are included.")};
        for (const char* name : {"a.txt", "b.txt"}) {
            FileOperationItem item;
            item.id = QUuid::createUuid();
            item.source = QUrl::fromLocalFile(files + QLatin1Char('/') + QLatin1String(name));
            item.destination = QUrl::fromLocalFile(files + QStringLiteral("/Archive.zip"));
            plan.items.push_back(item);
        }
        plan.items[1].skipReason = QStringLiteral("The item changed since it was planned.");
        auto* review = new OperationReviewView(&model, plan);
        shoot(window.get(), folder + QStringLiteral("/36"), QStringLiteral("review") + suffix, review);
        auto* unchecked = new OperationReviewView(&model, plan);
        unchecked->setIncluded(plan.items[0].id, false);
        shoot(window.get(), folder + QStringLiteral("/36"), QStringLiteral("review-unchecked") + suffix, unchecked);

        select(model, {"a.txt", "b.txt"});
        shoot(window.get(), folder + QStringLiteral("/36"), QStringLiteral("name-rename") + suffix,
              new NameActionSheet(&model, true));
        shoot(window.get(), folder + QStringLiteral("/36"), QStringLiteral("name-newfolder") + suffix,
              new NameActionSheet(&model, false));

    }
    for (bool dark : {false, true}) {
        DoziTheme::setEffectiveDark(dark);
        QApplication::setPalette(DoziTheme::palette(dark ? Appearance::dark : Appearance::light));
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        if (!dark) {
            using S = OperationItemStatus;
            scripted->stream(receipt(OperationKind::copy, OperationStatus::queued, {S::pending, S::pending, S::pending},
                                     1.8e9 + 300, files));
            scripted->stream(receipt(OperationKind::move, OperationStatus::running,
                                     {S::succeeded, S::pending, S::pending}, 1.8e9 + 200, files));
            OperationReceipt finished = receipt(OperationKind::move, OperationStatus::completed,
                                                {S::succeeded, S::copiedOriginalRetained}, 1.8e9 + 100, files);
            finished.items[1].error = QStringLiteral("The original couldn’t be removed; the copy is in place.");
            scripted->stream(finished);
            OperationReceipt failed = receipt(OperationKind::trash, OperationStatus::failed, {S::failed}, 1.8e9, files);
            failed.message = QStringLiteral("1 item couldn’t be moved to the Trash.");
            scripted->stream(failed);
        }
        auto* activity = new ActivitySheet(&model, nullptr);
        for (const OperationReceipt& r : model.receipts())
            if (r.status == OperationStatus::completed)
                activity->setExpanded(r.id, true);
        SystemOperationReceipt handoff(QUuid::createUuid(), QStringLiteral("emptyTrash"),
                                       QStringLiteral("Empty Trash (permanent)"), SystemOperationStatus::pending,
                                       Date::fromUnixSeconds(1.8e9 - 50), std::nullopt, std::nullopt);
        shoot(window.get(), folder + QStringLiteral("/36"), QStringLiteral("activity") + suffix, activity, [&] {
            for (auto& promise : scripted->activeMaintenances)
                if (!promise->future().isFinished())
                    ScriptedGateway::resolve(promise, Result<std::optional<SystemOperationReceipt>>(handoff));
            spin(std::chrono::milliseconds(20));
            for (auto& promise : scripted->externalHistoryCalls)
                if (!promise->future().isFinished())
                    ScriptedGateway::resolve(promise, Result<std::vector<SystemOperationReceipt>>(
                                                          std::vector<SystemOperationReceipt>{handoff}));
        });
        auto* scrolled = new ActivitySheet(&model, nullptr);
        for (const OperationReceipt& r : model.receipts())
            if (r.status == OperationStatus::completed)
                scrolled->setExpanded(r.id, true);
        shoot(window.get(), folder + QStringLiteral("/36"), QStringLiteral("activity-disclosure") + suffix, scrolled,
              [&] { scrolled->list()->scrollToRow(3); });
    }
    DoziTheme::setEffectiveDark(false);
    QApplication::setPalette(DoziTheme::palette(Appearance::light));
}

} // namespace
} // namespace dozi::test
