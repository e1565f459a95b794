// The Space Review window offscreen: the tab picker, the overview's rows and footer, the
// duplicate cards, Escape through the sheet host, and pictures in light and dark when
// DOZI_SHOTS names a folder (looked at, not compared).
#include "AppModelFixture.h"

#include "common/ByteCount.h"
#include "common/FileUrl.h"
#include "state/application/DoziAppearanceController.h"
#include "state/services/MainThread.h"
#include "state/tools/DuplicateReviewState.h"
#include "state/tools/SpaceOverviewState.h"
#include "ui/shell/AppSheetView.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/space/DuplicateSheet.h"
#include "ui/space/SpaceOverviewView.h"
#include "ui/space/SpaceReviewView.h"
#include "ui/space/SpaceVolumeSummary.h"
#include "ui/theme/DoziTheme.h"
#include "ui/theme/QtAppearanceSurface.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace dozi::test {
namespace {

struct SpaceViewsTest : AppModelFixture {
    QString folder = temp.file(QStringLiteral("space"));
    std::unique_ptr<AppModel> app;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    SpaceViewsTest()
    {
        makeDir(folder);
        writeFile(at("setup.dmg"), QByteArray(3000, 'd'));
        writeFile(at("Screen Recording 1.mov"), QByteArray(2000, 'm'));
        writeFile(at("archive.iso"), QByteArray(1000, 'i'));
        writeFile(at("a.bin"), QByteArray(100, 'a'));
        writeFile(at("copy.bin"), QByteArray(100, 'a'));
        writeFile(at("x1.txt"), "same");
        writeFile(at("x2.txt"), "same");
        writeFile(at("x3.txt"), "same");
        app = model(fileUrl(folder), false);
        settle(*app);
        window->resize(1000, 800);
    }
    ~SpaceViewsTest() override { waitForPools(); }
    QString at(const QString& name) const { return folder + QLatin1Char('/') + name; }

    static void scanOverview(SpaceOverviewView* view)
    {
        view->scanButton()->click();
        ASSERT_TRUE(waitFor([&] { return !view->state()->scanning(); }, 20s));
        ASSERT_TRUE(view->state()->result().has_value()) << view->state()->error().value_or(QString()).toStdString();
    }
    static void scanDuplicates(DuplicateSheet* sheet)
    {
        sheet->scanButton()->click();
        ASSERT_TRUE(waitFor([&] { return !sheet->state()->scanning(); }, 20s));
        ASSERT_TRUE(sheet->state()->result().has_value());
    }
    template <typename T>
    static T* named(QWidget* root, const QString& name)
    {
        for (T* found : root->findChildren<T*>())
            if (found->accessibleName() == name && found->isVisibleTo(root))
                return found;
        return nullptr;
    }
};

TEST_F(SpaceViewsTest, TabsReplaceEachOtherAndEscapeGoesThroughTheView)
{
    AppSheetView router(app.get(), window.get());
    app->setSheet(AppSheet::duplicates);
    auto* review = qobject_cast<SpaceReviewView*>(router.dialog()->content());
    ASSERT_TRUE(review);
    EXPECT_EQ(review->size(), QSize(800, 680));
    EXPECT_EQ(review->picker()->accessibleName(), QStringLiteral("Review"));
    EXPECT_EQ(review->tab(), 0);
    ASSERT_TRUE(review->overview());
    EXPECT_FALSE(review->duplicates());
    EXPECT_EQ(review->overview()->state()->root(), fileUrl(folder));
    EXPECT_EQ(review->overview()->scanButton()->text(), QStringLiteral("Scan Folder"));
    EXPECT_TRUE(review->overview()->emptyPanel()->isVisibleTo(review));

    // A switch removes the overview and cancels its scan.
    review->overview()->scanButton()->click();
    QPointer<SpaceOverviewView> overview = review->overview();
    review->segment(1)->click();
    EXPECT_FALSE(overview);
    ASSERT_TRUE(review->duplicates());
    router.dialog()->show();
    spin(30ms);
    EXPECT_EQ(review->duplicates()->size(), QSize(760, 600));
    review->segment(0)->click();
    ASSERT_TRUE(review->overview());
    EXPECT_FALSE(review->overview()->state()->scanning());
    EXPECT_FALSE(review->overview()->state()->result().has_value());

    // Escape is "Close", which does nothing while a review is being prepared.
    scanOverview(review->overview());
    SpaceOverviewState* state = review->overview()->state();
    state->setTicked(state->result()->candidates[0].id(), true);
    state->review();
    EXPECT_FALSE(review->overview()->closeButton()->isEnabled());
    QTest::keyClick(router.dialog(), Qt::Key_Escape);
    EXPECT_EQ(app->sheet(), std::optional<AppSheet>(AppSheet::duplicates));
    // The review hands over and closes the sheet itself.
    ASSERT_TRUE(waitFor([&] { return !app->sheet().has_value(); }, 20s));
    EXPECT_TRUE(app->reviewPlan().has_value());

    app->setReviewPlan(std::nullopt);
    app->setSheet(AppSheet::duplicates);
    review = qobject_cast<SpaceReviewView*>(router.dialog()->content());
    ASSERT_TRUE(review && review->overview());
    QTest::keyClick(router.dialog(), Qt::Key_Escape);
    EXPECT_FALSE(app->sheet().has_value());
}

TEST_F(SpaceViewsTest, OverviewRowsFooterAndBackgrounds)
{
    SpaceOverviewView view(app.get());
    view.resize(800, 640);
    view.show();
    scanOverview(&view);
    SpaceOverviewState* state = view.state();
    EXPECT_EQ(view.scanButton()->text(), QStringLiteral("Look Again"));
    EXPECT_TRUE(view.resultsPanel()->isVisible());
    ASSERT_EQ(state->candidates().size(), 3u);
    EXPECT_EQ(view.countsLabel()->text(), QStringLiteral("8 checked · 0 skipped"));
    spin(30ms);

    const SpaceReviewCandidate& first = *state->candidates()[0];
    SpaceCandidateRow* row = view.row(first.id());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->tick()->accessibleName(), QStringLiteral("Select setup.dmg"));
    EXPECT_EQ(row->previewButton()->accessibleName(), QStringLiteral("Preview setup.dmg"));
    EXPECT_EQ(row->backgroundRole(), SheetStyle::Colour::cardElevated);
    EXPECT_FALSE(view.footerLabel()->isVisible());
    EXPECT_FALSE(view.reviewButton()->isEnabled());

    // Motion reduced: every change is drawn at once.
    view.setReduceMotion(true);
    state->setHoveredCandidate(first.id());
    EXPECT_EQ(row->backgroundRole(), SheetStyle::Colour::hover);
    EXPECT_FALSE(row->isAnimating());
    EXPECT_EQ(row->shownBackground(), SheetStyle::colour(SheetStyle::Colour::hover, row));
    row->tick()->click();
    EXPECT_EQ(row->backgroundRole(), SheetStyle::Colour::selection);
    EXPECT_FALSE(row->isAnimating());
    EXPECT_TRUE(view.footerLabel()->isVisible());
    EXPECT_EQ(view.footerLabel()->text(),
              QStringLiteral("1 selected · ") + formattedByteCount(3000) + QStringLiteral(" logical size"));
    EXPECT_TRUE(view.reviewButton()->isEnabled());

    // With motion, a change of the hover animates.
    view.setReduceMotion(false);
    const QString second = state->candidates()[1]->id();
    state->setHoveredCandidate(second);
    SpaceCandidateRow* other = view.row(second);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->backgroundRole(), SheetStyle::Colour::hover);
    EXPECT_TRUE(other->isAnimating());
    EXPECT_EQ(row->backgroundRole(), SheetStyle::Colour::selection);

    // The filter keeps the tick in the footer; an empty category shows the placeholder.
    state->setCategory(SpaceReviewCategory::developerCaches);
    EXPECT_EQ(view.list()->visibleRows().size(), 1u);
    EXPECT_TRUE(named<QLabel>(&view, QStringLiteral("No suggestions in this category")));
    EXPECT_EQ(view.footerLabel()->text().left(12), QStringLiteral("1 selected ·"));

    // Names, paths, reasons and counts are plain text, never markup.
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->pixmap().isNull() && !label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }

    // A scope change empties the view.
    state->choose(app->context()->locations.home, false);
    EXPECT_TRUE(view.emptyPanel()->isVisible());
    EXPECT_EQ(view.scanButton()->text(), QStringLiteral("Scan Folder"));
    EXPECT_EQ(view.summary()->resultLabel()->text(), SpaceVolumeSummary::noResultText);
}

// The lowest row of ink in the columns [from, to) of an image, -1 where there is none.
int lowestInk(const QImage& image, int from, int to, QRgb background)
{
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = std::max(0, from); x < std::min(to, image.width()); ++x)
            if (image.pixel(x, y) != background)
                return y;
    return -1;
}

TEST_F(SpaceViewsTest, ARowsPathLineDrawsItsUnderscores)
{
    // "_" lies wholly below the baseline: a line clipped at the font's height or squeezed
    // by its row drops it ("setup tool 1.2.deb").
    writeFile(at("setup_tool_1.2.deb"), QByteArray(500, 'd'));
    SpaceOverviewView view(app.get());
    view.resize(800, 640);
    view.show();
    scanOverview(&view);
    spin(30ms);
    const auto candidate = std::find_if(view.state()->candidates().begin(), view.state()->candidates().end(),
                                        [](const auto& c) { return c->entry.name == QStringLiteral("setup_tool_1.2.deb"); });
    ASSERT_NE(candidate, view.state()->candidates().end());
    view.list()->scrollToRow(int(candidate - view.state()->candidates().begin()));
    spin(30ms);
    SpaceCandidateRow* row = view.row((*candidate)->id());
    ASSERT_TRUE(row);
    const QString path = at("setup_tool_1.2.deb");
    ElidedLabel* line = nullptr;
    for (ElidedLabel* label : row->findChildren<ElidedLabel*>())
        if (label->text() == path)
            line = label;
    ASSERT_TRUE(line);
    ASSERT_TRUE(line->shownText().endsWith(QStringLiteral("setup_tool_1.2.deb"))) << line->shownText().toStdString();
    EXPECT_EQ(line->accessibleName(), path);

    // The line alone, on a plain background: the ink of "tool" ends at the baseline, and the
    // underscore after it is drawn below that.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Qt::white);
    line->setPalette(palette);
    const QImage image = line->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QFontMetrics metrics(line->font());
    const QString shown = line->shownText();
    const int start = int(shown.lastIndexOf(QStringLiteral("setup_tool")));
    const auto x = [&](int characters) { return metrics.horizontalAdvance(shown.left(start + characters)); };
    const int baseline = lowestInk(image, x(6) + 1, x(10) - 2, QColor(Qt::white).rgb());
    ASSERT_GE(baseline, 0) << "\"tool\" is not drawn";
    for (const int at : {5, 10}) {
        const int underscore = lowestInk(image, x(at) + 1, x(at + 1) - 1, QColor(Qt::white).rgb());
        EXPECT_GT(underscore, baseline) << "the underscore after " << at << " characters is cut";
    }
    EXPECT_GE(line->height(), line->sizeHint().height());
}

TEST_F(SpaceViewsTest, OverviewScopeMenuAndErrorLine)
{
    makeDir(temp.file(QStringLiteral("home/.npm/_cacache")));
    SpaceOverviewView view(app.get());
    view.show();
    QMenu* caches = nullptr;
    for (QAction* action : view.scopeMenu()->actions())
        if (action->menu())
            caches = action->menu();
    ASSERT_TRUE(caches);
    QStringList names;
    QStringList enabled;
    // Each cache's folder is looked for off the main thread; its item is enabled when found.
    ASSERT_TRUE(waitFor([&] { return caches->actions().size() > 1 && caches->actions()[1]->isEnabled(); }));
    for (QAction* action : caches->actions()) {
        names << action->text();
        if (action->isEnabled())
            enabled << action->text();
    }
    EXPECT_EQ(names, (QStringList{"Xcode Derived Data", "npm download cache", "pip download cache",
                                  "Yarn download cache", "CocoaPods download cache"}));
    EXPECT_EQ(enabled, QStringList{"npm download cache"});
    caches->actions()[1]->trigger();
    EXPECT_TRUE(view.state()->cacheMode());
    EXPECT_EQ(view.scopeIcon()->accessibleName(), QStringLiteral("Hammer"));
    EXPECT_EQ(view.scopeName()->text(), QStringLiteral("_cacache"));

    // The home folder is refused: the red line, no result.
    view.state()->choose(app->context()->locations.home, false);
    view.scanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !view.state()->scanning(); }, 20s));
    EXPECT_TRUE(view.errorLabel()->isVisible());
    EXPECT_EQ(view.errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view.errorLabel()->text().startsWith(QStringLiteral("Choose a specific folder")));
    EXPECT_TRUE(view.emptyPanel()->isVisible());
}

TEST_F(SpaceViewsTest, DuplicateCardsFollowTheSelectionRule)
{
    DuplicateSheet sheet(app.get());
    sheet.show();
    EXPECT_TRUE(sheet.scanButton()->isVisible());
    scanDuplicates(&sheet);
    EXPECT_EQ(sheet.groupsLabel()->text(), QStringLiteral("2 exact duplicate groups"));
    spin(30ms);
    QCheckBox* a = named<QCheckBox>(&sheet, QStringLiteral("Review removal of a.bin"));
    QCheckBox* copy = named<QCheckBox>(&sheet, QStringLiteral("Review removal of copy.bin"));
    ASSERT_TRUE(a && copy);
    EXPECT_TRUE(a->isEnabled());
    copy->click();
    EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(sheet.reviewButton()->text(), QStringLiteral("Review 1 Item for Trash"));
    EXPECT_TRUE(sheet.reviewButton()->isEnabled());
    copy->click();
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(sheet.reviewButton()->isEnabled());

    QCheckBox* x1 = named<QCheckBox>(&sheet, QStringLiteral("Review removal of x1.txt"));
    QCheckBox* x2 = named<QCheckBox>(&sheet, QStringLiteral("Review removal of x2.txt"));
    QCheckBox* x3 = named<QCheckBox>(&sheet, QStringLiteral("Review removal of x3.txt"));
    ASSERT_TRUE(x1 && x2 && x3);
    x1->click();
    x3->click();
    EXPECT_FALSE(x2->isEnabled());
    EXPECT_TRUE(x1->isEnabled());
    EXPECT_TRUE(named<QToolButton>(&sheet, QStringLiteral("Preview x1.txt")));
}

// The share of a picture's pixels that are light (lightness above 200 of 255).
double lightShare(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    qint64 light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            light += QColor(image.pixel(x, y)).lightness() > 200 ? 1 : 0;
    return double(light) / double(std::max<qint64>(1, qint64(image.width()) * image.height()));
}

// Switched while open, both tabs take the new appearance, with results on screen: the surface,
// every text's ink and the cards, list rows and ring drawn from it.
TEST_F(SpaceViewsTest, BothTabsFollowAnAppearanceSwitchWhileOpen)
{
    QtAppearanceSurface surface(nullptr);
    DoziAppearanceController appearance(defaults, std::nullopt, std::nullopt, &surface);
    appearance.setPreference(QStringLiteral("light"));
    window->show();
    AppSheetView router(app.get(), window.get());
    app->setSheet(AppSheet::duplicates);
    auto* review = qobject_cast<SpaceReviewView*>(router.dialog()->content());
    ASSERT_TRUE(review);
    scanOverview(review->overview());
    const auto check = [&](bool dark, const char* what) {
        for (int i = 0; i < 6; ++i)
            spin(30ms);
        SCOPED_TRACE(std::string(what) + (dark ? " dark" : " light"));
        const QImage shown = router.dialog()->grab().toImage();
        const double share = lightShare(shown);
        EXPECT_TRUE(dark ? share < 0.25 : share > 0.6) << "light share " << share;
        for (QLabel* label : router.dialog()->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(router.dialog()) || label->text().isEmpty())
                continue;
            const QColor ink = label->palette().color(QPalette::WindowText);
            EXPECT_EQ(ink.lightness() > 128, dark) << label->text().toStdString() << " " << ink.name().toStdString();
        }
    };
    check(false, "overview");
    for (const bool dark : {true, false, true}) {
        appearance.setPreference(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        check(dark, "overview");
    }
    review->segment(1)->click();
    scanDuplicates(review->duplicates());
    check(true, "duplicates");
    appearance.setPreference(QStringLiteral("light"));
    check(false, "duplicates");
    app->setSheet(std::nullopt);
    DoziTheme::setEffectiveDark(false);
    QApplication::setPalette(DoziTheme::palette(Appearance::light));
}

TEST_F(SpaceViewsTest, Screenshots)
{
    const QString shots = qEnvironmentVariable("DOZI_SHOTS");
    if (shots.isEmpty())
        GTEST_SKIP() << "DOZI_SHOTS not set";
    QDir().mkpath(shots);
    DoziAppearanceController appearance(defaults, std::nullopt, std::nullopt, nullptr);
    for (bool dark : {false, true}) {
        DoziTheme::setEffectiveDark(dark);
        QApplication::setPalette(DoziTheme::palette(dark ? Appearance::dark : Appearance::light));
        appearance.setPreference(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        AppSheetView router(app.get(), window.get());
        app->setSheet(AppSheet::duplicates);
        auto* review = qobject_cast<SpaceReviewView*>(router.dialog()->content());
        ASSERT_TRUE(review);
        const auto shoot = [&](const QString& name) {
            for (int i = 0; i < 6; ++i)
                spin(30ms);
            router.dialog()->grab().save(shots + QLatin1Char('/') + name + suffix);
        };
        ASSERT_TRUE(waitFor([&] { return review->overview()->state()->volumeTotal() > 0; }));
        shoot(QStringLiteral("overview-empty"));
        scanOverview(review->overview());
        SpaceOverviewState* state = review->overview()->state();
        state->setTicked(state->candidates()[0]->id(), true);
        state->setHoveredCandidate(state->candidates()[1]->id());
        shoot(QStringLiteral("overview-results"));
        state->choose(app->context()->locations.home, false);
        review->overview()->scanButton()->click();
        ASSERT_TRUE(waitFor([&] { return !state->scanning(); }, 20s));
        shoot(QStringLiteral("overview-error"));
        review->segment(1)->click();
        shoot(QStringLiteral("duplicates-empty"));
        scanDuplicates(review->duplicates());
        review->duplicates()->state()->setTicked(review->duplicates()->state()->result()->groups[0],
                                                 fileUrl(at("copy.bin")), true);
        shoot(QStringLiteral("duplicates-groups"));
        app->setSheet(std::nullopt);
    }
}

} // namespace
} // namespace dozi::test
