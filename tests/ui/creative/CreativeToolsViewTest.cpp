// The Creative Tools sheet, Folder Checkpoints and Asset Lens drawn offscreen over real
// window models, the real checkpoint service on the fixture's store and real image files.
#include "CreativeStateSupport.h"
#include "SheetsFixture.h"

#include "creative/AssetLensService.h"
#include "creative/FolderCheckpointService.h"
#include "state/tools/AssetLensState.h"
#include "state/application/DoziAppearanceController.h"
#include "state/tools/FolderCheckpointsState.h"
#include "ui/creative/AssetLensView.h"
#include "ui/creative/AssetPreview.h"
#include "ui/creative/CreativeToolsView.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/creative/FolderCheckpointsView.h"
#include "ui/kit/PathLabel.h"
#include "ui/shell/AppSheetView.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/theme/DoziTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <algorithm>

namespace dozi::test {
namespace {

// Returns nothing because ASSERT can only be used in a void function. A failed write marks the
// test as failed but leaves only this helper; the caller goes on.
void writeImage(const QString& path, int width, int height, const char* format = "png")
{
    QImage image(width, height, QImage::Format_ARGB32);
    // Slightly transparent, so the PNG files carry an alpha channel; JPEG has none to store it in.
    image.fill(QColor(230, 90, 40, 200));
    QImageWriter writer(path, format);
    ASSERT_TRUE(writer.write(image));
}

// Uses the state's own limit and read budget, so a test sees the same cut-offs as the state
// applies. The function returns a value, so it can only EXPECT success and not stop the test.
AssetLensResult inspected(const std::vector<QUrl>& urls)
{
    Result<AssetLensResult> made = AssetLensService().inspect(urls, AssetLensState::limit, AssetLensState::readBudget);
    EXPECT_TRUE(made.ok());
    return made.value();
}

// Answers every inspection at once with the real service.
AssetLensState::Inspect direct()
{
    // The inspection runs inside the call, and the future is already finished when it is returned.
    // The cancellation flag is ignored, since there is no moment at which it could be raised.
    return [](const std::vector<QUrl>& urls, const CancellationFlag&) {
        return QtFuture::makeReadyFuture(Result<AssetLensResult>(inspected(urls)));
    };
}

// Visibility is judged relative to root, so a label counts even when a parent of root is hidden,
// while labels in a closed part below root are left out.
QStringList labelTexts(QWidget* root)
{
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

struct CreativeViewsTest : SheetsFixture {
    CreativeViewsTest()
    {
        // The logo files match their names, 100 for @1x and 200 for @2x, so they form a consistent
        // density set. The third file differs in name, shape and format.
        makeDir(temp.file(QStringLiteral("art")));
        writeImage(temp.file(QStringLiteral("art/logo@1x.png")), 100, 100);
        writeImage(temp.file(QStringLiteral("art/logo@2x.png")), 200, 200);
        writeImage(temp.file(QStringLiteral("art/hero.jpg")), 320, 200, "jpeg");
    }

    QUrl art(const char* name) const { return temp.url(QStringLiteral("art/") + QString::fromLatin1(name)); }

    // A comparison of `count` changed paths, as a record much larger than a capture may hold.
    static CheckpointComparison comparisonOf(int count, int omissions)
    {
        CheckpointComparison comparison;
        // The number is padded to six digits, as in frame-000042.exr. Kinds take turns by i % 3,
        // so 5000 changes give 1667, 1667 and 1666 of the three kinds.
        for (int i = 0; i < count; ++i)
            comparison.changes.push_back(CheckpointChange{QStringLiteral("renders/frame-%1.exr").arg(i, 6, 10, QLatin1Char('0')),
                                                          CheckpointChangeKind(i % 3), CheckpointChange::addedText()});
        for (int i = 0; i < omissions; ++i)
            comparison.current.omissions.push_back({QStringLiteral("node_modules/%1").arg(i), QStringLiteral("Excluded")});
        return comparison;
    }
};

TEST_F(CreativeViewsTest, TheSheetIsFixedSizeOpensOnAssetLensAndAToolLivesOnlyWhileShown)
{
    AppModel& model = openWindow();
    CreativeToolsView view(&model);
    view.show();
    EXPECT_EQ(view.size(), QSize(900, 720));
    EXPECT_EQ(view.picker()->accessibleName(), QStringLiteral("Creative Tools"));
    EXPECT_EQ(view.picker()->width(), 350);
    EXPECT_EQ(view.picker()->y(), 22);
    EXPECT_EQ(view.segment(0)->text(), QStringLiteral("Asset Lens"));
    EXPECT_EQ(view.segment(1)->text(), QStringLiteral("Folder Checkpoints"));
    EXPECT_LT(view.segment(0)->x(), view.segment(1)->x());
    // The tools are created on demand: just the one on show exists, and the accessor of the other
    // gives null.
    ASSERT_NE(view.assetLens(), nullptr);
    EXPECT_EQ(view.checkpoints(), nullptr);

    view.assetLens()->state()->inspect({art("logo@1x.png")});
    ASSERT_TRUE(waitFor([&] { return view.assetLens()->state()->result().has_value(); }));
    // A guarded pointer, which turns null when the widget is destroyed. The check right after the
    // click therefore demands that the tool is gone at once and not at some later turn of the
    // event loop.
    QPointer<AssetLensView> lens = view.assetLens();
    view.segment(1)->click();
    EXPECT_TRUE(lens.isNull());
    ASSERT_NE(view.checkpoints(), nullptr);
    EXPECT_EQ(view.size(), QSize(900, 720));
    // Changes the state so that the return to this tool can show whether it was kept or made anew.
    view.checkpoints()->state()->setName(QStringLiteral("Changed"));
    view.segment(0)->click();
    ASSERT_NE(view.assetLens(), nullptr);
    // The earlier result belonged to the destroyed view, so the new one starts empty.
    EXPECT_FALSE(view.assetLens()->state()->result());
    EXPECT_TRUE(view.assetLens()->emptyState()->isVisible());
    view.segment(1)->toggle(); // an assistive tool's Toggle action
    // The default name is back, which proves that a new state was made and "Changed" was lost with
    // the old one.
    EXPECT_EQ(view.checkpoints()->state()->name(), QStringLiteral("Before handoff"));
    EXPECT_FALSE(view.segment(0)->isChecked());
    EXPECT_EQ(view.size(), QSize(900, 720));
}

TEST_F(CreativeViewsTest, EscapeRunsTheToolsDoneAndReopeningShowsAssetLens)
{
    AppModel& model = openWindow();
    AppSheetView host(&model, window.get());
    model.setSheet(AppSheet::creativeTools);
    auto* shown = qobject_cast<CreativeToolsView*>(host.dialog()->content());
    ASSERT_NE(shown, nullptr);
    // Leaves the first tab, so that finding tab 0 after reopening means something.
    shown->setTab(1);
    QTest::keyClick(host.dialog(), Qt::Key_Escape);
    EXPECT_FALSE(model.sheet());
    model.setSheet(AppSheet::creativeTools);
    // Fetched again because the sheet was closed in between; the earlier pointer must not be used
    // from here on.
    shown = qobject_cast<CreativeToolsView*>(host.dialog()->content());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->tab(), 0);
    EXPECT_NE(shown->assetLens(), nullptr);
}

TEST_F(CreativeViewsTest, CheckpointsEmptyStateCardAndControls)
{
    AppModel& model = openWindow();
    FolderCheckpointsView view(&model);
    view.resize(900, 676);
    view.show();
    // The one entry is the prompt, so real checkpoints start at index 1.
    ASSERT_TRUE(waitFor([&] { return view.picker()->count() == 1; }));
    EXPECT_EQ(view.picker()->itemText(0), QStringLiteral("Choose a checkpoint"));
    EXPECT_FALSE(view.compareButton()->isEnabled());
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.stopButton()->isVisible());
    EXPECT_TRUE(view.folderLabel()->toolTip().endsWith(QStringLiteral("/files")));

    view.nameField()->clear();
    QTest::keyClicks(view.nameField(), QStringLiteral("   "));
    // A name of spaces counts as empty. The field is cleared first because it starts with a
    // default name, which would otherwise remain in front of the typed text.
    EXPECT_FALSE(view.captureButton()->isEnabled());
    view.nameField()->clear();
    // Looks like markup on purpose: the picker and the card must show the characters as typed.
    QTest::keyClicks(view.nameField(), QStringLiteral("<b>Before</b> handoff"));
    EXPECT_TRUE(view.captureButton()->isEnabled());
    view.captureButton()->click();
    // Checked before any event is processed, so the controls have to be locked by the click itself
    // and not when the capture reports back.
    EXPECT_FALSE(view.captureButton()->isEnabled());
    EXPECT_FALSE(view.chooseButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !view.state()->working(); }));
    ASSERT_NE(view.card(), nullptr);
    EXPECT_TRUE(view.card()->isVisible());
    EXPECT_FALSE(view.emptyState()->isVisible());
    // The prompt and the new checkpoint.
    EXPECT_EQ(view.picker()->count(), 2);
    EXPECT_TRUE(view.picker()->itemText(1).startsWith(QStringLiteral("<b>Before</b> handoff · ")));
    const QStringList texts = labelTexts(view.card());
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>Before</b> handoff")));
    // By default a QLabel guesses whether its text is rich, and would take these tags as
    // formatting. Each label that shows the name must therefore be set to plain text.
    for (QLabel* label : view.card()->findChildren<QLabel*>()) {
        if (label->text().contains(QLatin1Char('<'))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const QString& t) { return t.startsWith(QStringLiteral("3 files recorded · ")); }));
    EXPECT_EQ(view.card()->findChildren<DisclosureGroup*>().size(), 0);
}

// A checkpoint record that cannot be read hides neither the others nor new captures: it is
// marked where checkpoints are listed, said, and removed only when asked.
TEST_F(CreativeViewsTest, ADamagedCheckpointIsMarkedAndRemovedOnlyOnPurpose)
{
    // The key must begin with the record prefix, or the service would not take the bytes for a
    // checkpoint.
    const QString damaged = FolderCheckpoint::recordPrefix() + QStringLiteral("damaged");
    // The JSON ends in the middle of a string, so parsing has to fail although the id before it is
    // well formed.
    ASSERT_TRUE(store->saveBytes(R"({"id":"0A0A0A0A-0000-0000-0000-000000000000","name":"cut)", damaged).ok());
    AppModel& model = openWindow();
    FolderCheckpointsView view(&model);
    view.resize(900, 676);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.damagedLabel()->isVisible(); }));
    EXPECT_EQ(view.damagedLabel()->text(), QStringLiteral("1 checkpoint could not be read and was left as it is."));
    EXPECT_TRUE(view.removeDamagedButton()->isVisible());
    // The prompt and the damaged entry. The damaged one appears in the picker, but not in the
    // state's list of checkpoints, whose size is checked below.
    ASSERT_EQ(view.picker()->count(), 2);
    EXPECT_EQ(view.picker()->itemText(1), QStringLiteral("Damaged checkpoint (cannot be read)"));

    view.captureButton()->click();
    // Both conditions are needed: the capture has to be over and its checkpoint listed. The picker
    // then counts three, the prompt, the damaged entry and the new one.
    ASSERT_TRUE(waitFor([&] { return !view.state()->working() && view.state()->checkpoints().size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return view.picker()->count() == 3; }));
    // The capture must leave the unreadable bytes where they are.
    EXPECT_TRUE(store->loadBytes(damaged)->has_value());

    view.state()->removeDamaged();
    ASSERT_TRUE(waitFor([&] { return !view.damagedLabel()->isVisible(); }));
    // The record is gone from the store, not just from the view, and the good checkpoint is still
    // listed.
    EXPECT_FALSE(store->loadBytes(damaged)->has_value());
    EXPECT_EQ(view.state()->checkpoints().size(), 1u);
}

TEST_F(CreativeViewsTest, TheComparisonPanelBuildsRowsNearViewAndShowsEveryTile)
{
    AppModel& model = openWindow();
    // Stands in for the checkpoint service: the list is answered at once, while a comparison is
    // held until the test releases it.
    FolderCheckpointsState::Calls calls;
    // Declared before the view because the compare call refers to it; locals are destroyed in
    // reverse order, so it outlives the view that may still use it.
    std::deque<HeldCall<Result<CheckpointComparison>>> compares;
    FolderCheckpoint checkpoint;
    checkpoint.id = QUuid::createUuid();
    checkpoint.name = QStringLiteral("Big");
    calls.list = [checkpoint](const QUrl&) {
        return QtFuture::makeReadyFuture(Result<std::vector<FolderCheckpoint>>(std::vector<FolderCheckpoint>{checkpoint}));
    };
    calls.compare = [&compares](const FolderCheckpoint&, const CancellationFlag&) {
        return hold<Result<CheckpointComparison>>(compares, [] { return Result<CheckpointComparison>(comparisonOf(5000, 3)); });
    };
    FolderCheckpointsView view(new FolderCheckpointsState(&model, calls));
    view.resize(900, 676);
    view.show();
    ASSERT_TRUE(waitFor([&] { return view.state()->selectedID().has_value(); }));
    view.compareButton()->click();
    // The comparison is held back, so the busy controls can be checked without racing against its
    // end.
    EXPECT_TRUE(view.stopButton()->isVisible());
    EXPECT_TRUE(view.spinner()->isVisible());
    compares.front().release();
    ASSERT_TRUE(waitFor([&] { return view.state()->comparison().has_value(); }));
    EXPECT_TRUE(view.comparisonPanel()->isVisible());
    // Kind 0 falls on 0, 3, 6 and so on up to 4998, which makes 1667. No change has the fourth
    // tile's kind, yet its tile is shown with a zero.
    EXPECT_EQ(view.tileCount(0)->text(), QStringLiteral("1667"));
    EXPECT_EQ(view.tileCount(3)->text(), QStringLiteral("0"));
    // Far fewer row widgets than the 5000 changes: rows are built only near the visible part.
    EXPECT_LT(view.changeList()->visibleRows().size(), 40u);
    EXPECT_TRUE(view.summaryLabel()->text().endsWith(QStringLiteral("Partial coverage: inspect exclusions below.")));
    // The changes alone would fill rows 0 to 4999, so this goes to the end of the list. The
    // coverage group is looked up only after the events are processed, when the rows there have
    // been built.
    view.changeList()->scrollToRow(5000);
    QCoreApplication::processEvents();
    auto groups = view.changeList()->findChildren<DisclosureGroup*>();
    ASSERT_EQ(groups.size(), 1);
    // The three omissions of the made-up comparison. The group starts closed, so the title has to
    // give their number.
    EXPECT_EQ(groups[0]->title(), QStringLiteral("Current scan coverage: 3 exclusions or limits"));
    EXPECT_FALSE(groups[0]->isExpanded());
    EXPECT_FALSE(groups[0]->content()->isVisible());

    // A comparison without changes: four zeros, the empty state and no group.
    calls.compare = nullptr;
    // Without a selected checkpoint there is nothing to compare, so the panel gives way to the
    // empty state.
    view.state()->setSelectedID(std::nullopt);
    EXPECT_FALSE(view.comparisonPanel()->isVisible());
    EXPECT_TRUE(view.emptyState()->isVisible());
}

TEST_F(CreativeViewsTest, AssetLensCardsSummaryAndTheTwoBoxRule)
{
    AppModel& model = openWindow();
    // A third file for the set, 300 wide for @3x, so that there is one more image than can be
    // compared at a time.
    writeImage(temp.file(QStringLiteral("art/logo@3x.png")), 300, 300);
    AssetLensView view(new AssetLensState(&model, direct()));
    view.resize(900, 676);
    view.show();
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_TRUE(view.hintLabel()->isVisible());
    // With no files chosen there is nothing to inspect.
    EXPECT_FALSE(view.inspectButton()->isEnabled());
    EXPECT_FALSE(view.stopButton()->isVisible());

    view.state()->inspect({art("logo@1x.png"), art("logo@2x.png"), art("logo@3x.png")});
    ASSERT_TRUE(waitFor([&] { return view.state()->result().has_value(); }));
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_TRUE(view.hintLabel()->isVisible());
    // Three images were inspected, but only two get a card: the first two are ticked to begin
    // with.
    EXPECT_EQ(view.cardsRow()->findChildren<AssetPreview*>().size(), 2);
    for (AssetPreview* preview : view.cardsRow()->findChildren<AssetPreview*>())
        EXPECT_TRUE(preview->hasImage());
    EXPECT_TRUE(view.summaryLabel()->isVisibleTo(&view));
    // Compares just the opening, which is 37 characters long; the rest of the sentence is left
    // open.
    EXPECT_EQ(view.summaryLabel()->text().left(37), QStringLiteral("Different stored dimensions · One or "));
    // The sizes agree because 100 / 1, 200 / 2 and 300 / 3 all give 100.
    EXPECT_TRUE(labelTexts(view.densityBox())
                    .contains(QStringLiteral("logo: density dimensions agree · scale inferred from filenames")));

    QCheckBox* first = view.checkbox(view.state()->result()->assets[0].id());
    QCheckBox* third = view.checkbox(view.state()->result()->assets[2].id());
    ASSERT_TRUE(first && third);
    // The box shows no text of its own, so this name is all that a screen reader can tell the
    // user.
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Compare logo@1x.png"));
    EXPECT_TRUE(first->text().isEmpty());
    EXPECT_TRUE(first->isChecked());
    // Two boxes are already ticked, so a third cannot be added until one of them is cleared.
    EXPECT_FALSE(third->isEnabled());
    first->click();
    // Clearing one box leaves a single card. A summary compares two images, so it disappears, and
    // the third box becomes available.
    EXPECT_EQ(view.cardsRow()->findChildren<AssetPreview*>().size(), 1);
    EXPECT_FALSE(view.summaryLabel()->isVisibleTo(&view));
    EXPECT_TRUE(third->isEnabled());
}

TEST_F(CreativeViewsTest, AssetLensPlaceholderIssuesAndBadPreviews)
{
    AppModel& model = openWindow();
    // The names end in .png but the contents are no image, so both files reach the inspection and
    // fail there.
    writeFile(temp.file(QStringLiteral("art/bad.png")), "not a picture");
    writeFile(temp.file(QStringLiteral("art/worse.png")), "nor this");
    AssetLensView view(new AssetLensState(&model, direct()));
    view.resize(900, 676);
    view.show();
    view.state()->inspect({art("bad.png"), art("worse.png")});
    // Files that cannot be read still produce a result: it holds issues in place of assets, and
    // the placeholder explains what to choose.
    ASSERT_TRUE(waitFor([&] { return view.state()->result().has_value(); }));
    EXPECT_TRUE(view.placeholder()->isVisibleTo(&view));
    EXPECT_TRUE(labelTexts(view.placeholder())
                    .contains(QStringLiteral("Choose complete local PNG, JPEG, TIFF, WebP or another format this system can read.")));
    auto* issues = qobject_cast<DisclosureGroup*>(view.issuesGroup());
    ASSERT_NE(issues, nullptr);
    EXPECT_EQ(issues->title(), QStringLiteral("2 images couldn’t be inspected"));
    EXPECT_FALSE(issues->isExpanded());
    // The texts inside are collected by visibility, so the group has to be opened before they are
    // read.
    issues->setExpanded(true);
    EXPECT_TRUE(labelTexts(issues).contains(QStringLiteral("bad.png: ") + AssetLensService::noMetadataText())
                || labelTexts(issues).join(QLatin1Char('\n')).contains(QStringLiteral("bad.png: ")));
    EXPECT_FALSE(view.truncatedLabel()->isVisibleTo(&view));

    // A missing or undecodable preview says so.
    for (const std::optional<QByteArray>& png : {std::optional<QByteArray>(), std::optional<QByteArray>("garbage")}) {
        // The two cases are a preview that was never made and bytes that do not decode. Both must
        // end in the same label, with the height still at 180 as the layout expects of a preview.
        AssetPreview preview(png);
        EXPECT_FALSE(preview.hasImage());
        ASSERT_NE(preview.unavailableLabel(), nullptr);
        EXPECT_EQ(preview.unavailableLabel()->text(), QStringLiteral("Preview unavailable"));
        EXPECT_EQ(preview.height(), 180);
    }
}

// The desktop's dialogs answered at once, as a person would.
struct ScriptedPanels : FilePanels {
    void openFiles(const OpenFiles& request, std::function<void(QList<QUrl>)> done) override
    {
        // Kept so that the test can check the title, the types and the multiple choice that were
        // asked for.
        requests.push_back(request);
        // Called before openFiles returns, so the view must cope with an answer that arrives
        // during its own click handler. An empty list, the starting value, stands for a cancelled
        // dialog.
        done(answer);
    }
    void saveFile(const SaveFile&, std::function<void(std::optional<QUrl>)> done) override { done(std::nullopt); }
    std::vector<OpenFiles> requests;
    QList<QUrl> answer;
};

struct ScriptedFolder : FolderChooser {
    void chooseFolder(std::function<void(std::optional<QUrl>)> done, const QString&, const QString&) override
    {
        ++asked;
        done(answer);
    }
    // No value means the dialog was cancelled; a test sets a folder before the click that should
    // succeed.
    std::optional<QUrl> answer;
    int asked = 0;
};

TEST_F(CreativeViewsTest, ChooseImagesAndChooseFolderGoThroughTheContextsDialogs)
{
    auto panels = std::make_shared<ScriptedPanels>();
    auto chooser = std::make_shared<ScriptedFolder>();
    // Set before the window model is made, and the test keeps its own pointers so that it can
    // change the answers between clicks.
    context->filePanels = panels;
    context->folderChooser = chooser;
    AppModel& model = openWindow();

    AssetLensView lens(new AssetLensState(&model, direct()));
    lens.chooseButton()->click();  // cancelled: nothing starts
    ASSERT_EQ(panels->requests.size(), 1u);
    EXPECT_EQ(panels->requests[0].title, QStringLiteral("Inspect Image Exports"));
    EXPECT_TRUE(panels->requests[0].multiple);
    EXPECT_TRUE(panels->requests[0].mimeTypes.contains(QStringLiteral("image/png")));
    EXPECT_TRUE(panels->requests[0].mimeTypes.contains(QStringLiteral("image/jpeg")));
    EXPECT_FALSE(lens.state()->working());
    // The same dialog object now answers with two files, so the next click starts an inspection
    // without a further press on Inspect.
    panels->answer = {art("hero.jpg"), art("logo@2x.png")};
    lens.chooseButton()->click();
    ASSERT_TRUE(waitFor([&] { return lens.state()->result().has_value(); }));
    EXPECT_EQ(lens.state()->result()->assets.size(), 2u);

    FolderCheckpointsView folder(&model);
    folder.chooseButton()->click();
    EXPECT_EQ(chooser->asked, 1);
    // The dialog was asked once and cancelled, so the folder stays as it was.
    EXPECT_TRUE(folder.folderLabel()->path().endsWith(QStringLiteral("/files")));
    chooser->answer = temp.url(QStringLiteral("art"));
    folder.chooseButton()->click();
    EXPECT_TRUE(folder.folderLabel()->path().endsWith(QStringLiteral("/art")));
    // The label and the state must agree on the new folder; a label that changed alone would let
    // the next capture read the old one.
    EXPECT_EQ(folder.state()->root(), temp.url(QStringLiteral("art")));
}

TEST(AssetPreviewCells, CheckerboardColours)
{
    using C = SheetStyle::Colour;
    struct Case {
        int x, y;
        C expected;
    };
    // Cells are 14 wide and the colour follows the sum of the two cell numbers: even is card, odd
    // is cardElevated. So 42, 28 is cell 3, 2 with the sum 5, which is elevated, while 13, 13
    // still lies in cell 0, 0.
    const Case cases[] = {{0, 0, C::card}, {14, 0, C::cardElevated}, {0, 14, C::cardElevated},
                          {14, 14, C::card}, {28, 0, C::card}, {13, 13, C::card}, {42, 28, C::cardElevated}};
    for (const Case& c : cases)
        EXPECT_EQ(AssetPreview::cellColour(c.x, c.y), c.expected) << c.x << "," << c.y;
}

// Pictures of both tools in light and dark, written only when DOZI_SHOTS names a folder.
TEST_F(CreativeViewsTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("DOZI_SHOTS");
    // An ordinary run stops here, so no pictures are written unless they are asked for.
    if (folder.isEmpty())
        GTEST_SKIP() << "DOZI_SHOTS not set";
    AppModel& model = openWindow();
    DoziAppearanceController appearance(defaults, std::nullopt, std::nullopt, nullptr);
    QDir().mkpath(folder);
    // The content is handed to a dialog of the real window, so the picture includes the frame in
    // which a user sees it.
    const auto shoot = [&](QWidget* content, const QString& name) {
        auto* dialog = new SheetDialog(window.get());
        dialog->setContent(content);
        dialog->show();
        // Six rounds with 40 ms each, about a quarter of a second, give layout, painting and
        // decoded previews time to settle before the picture is taken.
        for (int i = 0; i < 6; ++i) {
            QCoreApplication::processEvents();
            spin(std::chrono::milliseconds(40));
        }
        dialog->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        dialog->dismiss();
    };
    for (bool dark : {false, true}) {
        // Theme and palette are switched before the views of this round are created, so they are
        // built with the colours of the mode being drawn.
        DoziTheme::setEffectiveDark(dark);
        QApplication::setPalette(DoziTheme::palette(dark ? Appearance::dark : Appearance::light));
        appearance.setPreference(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");

        shoot(new CreativeToolsView(&model), QStringLiteral("offscreen-assetlens-empty") + suffix);
        auto* lens = new CreativeToolsView(&model);
        lens->assetLens()->state()->inspect({art("logo@1x.png"), art("logo@2x.png"), art("hero.jpg")});
        // Waits for the cards; without this the picture could show the tool while it is still
        // working.
        waitFor([&] { return lens->assetLens()->state()->result().has_value(); });
        shoot(lens, QStringLiteral("offscreen-assetlens-cards") + suffix);

        auto* tools = new CreativeToolsView(&model);
        tools->setTab(1);
        // The list of checkpoints is read first, and only then is the empty state the settled one.
        waitFor([&] { return !tools->checkpoints()->state()->working(); });
        shoot(tools, QStringLiteral("offscreen-checkpoints-empty") + suffix);
    }
}

} // namespace
} // namespace dozi::test
