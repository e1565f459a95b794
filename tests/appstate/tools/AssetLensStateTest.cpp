// The Asset Lens tool's state on the real Asset Lens service and PNG / JPEG files written by
// QImageWriter; inspections are held and released by the test. The texts are tables.
#include "AppModelFixture.h"
#include "CreativeStateSupport.h"

#include "creative/AssetLensService.h"
#include "state/tools/AssetLensState.h"
#include "state/window/PaneModel.h"

#include <QImage>
#include <QImageWriter>

namespace dozi::test {
namespace {

// The check sits in a void helper because ASSERT_TRUE needs a void return, which also lets the
// fixture's constructor use it. A failed write is recorded as a fatal failure but ends only this
// helper, so the caller carries on.
void writeImage(const QString& path, int width, int height, const char* format = "png")
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200, 255));
    QImageWriter writer(path, format);
    ASSERT_TRUE(writer.write(image)) << path.toStdString();
}

// Builds an inspection in memory, with no file behind the path. The optional facts (profile,
// alpha, bit depth, color model, orientation) are left unset, and the text tests rely on that for
// their "Not reported" rows.
AssetInspection asset(const QString& path, qint64 width, qint64 height, qint64 scale, const QString& family)
{
    AssetInspection made;
    made.url = QUrl::fromLocalFile(path);
    made.pixelWidth = width;
    made.pixelHeight = height;
    made.densityScale = scale;
    made.densityFamily = family;
    return made;
}

// Puts the test in charge of when an inspection answers: each request is noted in `asked` at once,
// while the real service call waits in `held` until it is released or failed.
struct HeldLens {
    AssetLensState::Inspect inspect()
    {
        // The returned function keeps a pointer to this object, so the object must stay in place
        // and outlive whoever holds the function. The inner lambda copies its arguments because it
        // runs later, when the caller's references may be gone.
        return [this](const std::vector<QUrl>& urls, const CancellationFlag& cancellation) {
            asked.push_back(urls);
            return hold<Result<AssetLensResult>>(held, [urls, cancellation] {
                // The state's own limit and read budget are passed, so the sixty-file test
                // exercises the real cut-off and not a number made up here.
                return AssetLensService().inspect(urls, AssetLensState::limit, AssetLensState::readBudget, cancellation);
            });
        };
    }
    // Tests take calls from the front, as the oldest one still waiting.
    std::deque<HeldCall<Result<AssetLensResult>>> held;
    std::vector<std::vector<QUrl>> asked;
};

// The folder on disk is complete before the model opens it, and the model has settled before the
// state is built on it. The folder holds four entries: three images and one subfolder, a count the
// selection test waits for.
struct AssetLensStateTest : AppModelFixture {
    AssetLensStateTest()
    {
        makeDir(temp.file(QStringLiteral("art")));
        writeImage(temp.file(QStringLiteral("art/logo@1x.png")), 100, 100);
        writeImage(temp.file(QStringLiteral("art/logo@2x.png")), 200, 200);
        writeImage(temp.file(QStringLiteral("art/photo.jpg")), 64, 32, "jpeg");
        makeDir(temp.file(QStringLiteral("art/folder")));
        app = model(temp.url(QStringLiteral("art")));
        settle(*app);
        state = std::make_unique<AssetLensState>(app.get(), lens.inspect());
    }

    // Lets the oldest held inspection run, then spins the event loop for 30 ms so its answer can
    // reach the state. The call is copied out first because pop_front destroys the queue's
    // element.
    void releaseOldest()
    {
        ASSERT_FALSE(lens.held.empty());
        HeldCall<Result<AssetLensResult>> call = lens.held.front();
        lens.held.pop_front();
        call.release();
        spin(std::chrono::milliseconds(30));
    }

    std::vector<QUrl> urls(std::initializer_list<const char*> names)
    {
        std::vector<QUrl> made;
        for (const char* name : names)
            made.push_back(temp.url(QStringLiteral("art/") + QString::fromLatin1(name)));
        return made;
    }

    // Members are destroyed in reverse order, so the state goes first, then the model it points
    // to, and last the lens its inspect function points to. Keep this order.
    HeldLens lens;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<AssetLensState> state;
};

// The summary joins three independent verdicts: dimensions, profile and alpha channel. Only b's
// width changes between rows, so 10 matches a's 10 × 10 and 11 does not.
TEST(AssetLensTexts, ComparisonSummary)
{
    AssetInspection a = asset(QStringLiteral("/a.png"), 10, 10, 1, QStringLiteral("a"));
    AssetInspection b = asset(QStringLiteral("/b.png"), 10, 10, 1, QStringLiteral("b"));
    struct Case {
        qint64 bWidth;
        std::optional<QString> aProfile, bProfile;
        std::optional<bool> aAlpha, bAlpha;
        QString expected;
    };
    const QString srgb = QStringLiteral("sRGB IEC61966-2.1");
    // A missing value is reported before any comparison is made: two missing profiles do not count
    // as the same, and one unknown alpha is enough for "not fully reported". Profile names are
    // compared with case, so "sRGB" and "srgb" differ.
    const Case cases[] = {
        {10, srgb, std::nullopt, true, true,
         QStringLiteral("Same stored dimensions · One or both profiles are not reported · Same alpha-channel status")},
        {11, srgb, srgb, false, true,
         QStringLiteral("Different stored dimensions · Same reported color profile · Different alpha-channel status")},
        {10, srgb, QStringLiteral("srgb iec61966-2.1"), std::nullopt, true,
         QStringLiteral("Same stored dimensions · Different reported color profiles · Alpha is not fully reported")},
        {10, std::nullopt, std::nullopt, false, false,
         QStringLiteral("Same stored dimensions · One or both profiles are not reported · Same alpha-channel status")},
    };
    for (const Case& c : cases) {
        b.pixelWidth = c.bWidth;
        a.profileName = c.aProfile;
        b.profileName = c.bProfile;
        a.hasAlpha = c.aAlpha;
        b.hasAlpha = c.bAlpha;
        EXPECT_EQ(AssetLensState::comparisonSummary(a, b), c.expected);
    }
}

// Files form a group when they share a folder and a family and have different scales. The group
// agrees when pixel size divided by scale is the same for its members.
TEST(AssetLensTexts, DensitySummary)
{
    using Line = AssetLensState::DensityLine;
    const QString agree = QStringLiteral("logo: density dimensions agree · scale inferred from filenames");
    const QString differ = QStringLiteral("logo: density dimensions differ · scale inferred from filenames");
    struct Case {
        const char* what;
        std::vector<AssetInspection> assets;
        std::vector<Line> expected;
    };
    // Worked numbers: 200 / 2 = 100 matches the @1x width, 201 / 2 = 100.5 does not, and 301 / 3
    // is about 100.33. In the ordering row "/o/logo" comes before "/p/Zed" although Zed is listed
    // first and its capital Z sorts before "l", so the path decides, not the input order or the
    // family name.
    const std::vector<Case> cases = {
        {"agreeing sizes",
         {asset("/p/logo@1x.png", 100, 100, 1, "logo"), asset("/p/logo@2x.png", 200, 200, 2, "logo")},
         {{true, agree}}},
        {"201 × 200 differs",
         {asset("/p/logo@1x.png", 100, 100, 1, "logo"), asset("/p/logo@2x.png", 201, 200, 2, "logo")},
         {{false, differ}}},
        {"one family in two folders",
         {asset("/p/logo@1x.png", 100, 100, 1, "logo"), asset("/q/logo@2x.png", 200, 200, 2, "logo")},
         {}},
        {"a PNG and a JPEG both at @2x",
         {asset("/p/logo@2x.jpg", 200, 200, 2, "logo"), asset("/p/logo@2x.png", 200, 200, 2, "logo")},
         {}},
        {"groups ordered by their first path in scalar order",
         {asset("/p/Zed@1x.png", 1, 1, 1, "Zed"), asset("/p/Zed@2x.png", 2, 2, 2, "Zed"),
          asset("/o/logo@1x.png", 100, 100, 1, "logo"), asset("/o/logo@3x.png", 301, 300, 3, "logo")},
         {{false, differ}, {true, QStringLiteral("Zed: density dimensions agree · scale inferred from filenames")}}},
        {"a single member is no group", {asset("/p/logo@2x.png", 200, 200, 2, "logo")}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssetLensState::densitySummary(c.assets), c.expected) << c.what;
}

// Numbers are rounded to at most two decimals and trailing zeros are dropped: 200 / 3 becomes
// 66.67, 50 stays "50", and 99.999 rounds up to "100". The locale supplies the decimal and
// grouping marks.
TEST(AssetLensTexts, NumbersInTheLocale)
{
    // Both locales are named outright so the expected texts do not depend on the machine's
    // settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        double value;
        const char* english;
        const char* german;
    };
    const Case cases[] = {{50, "50", "50"}, {50.5, "50.5", "50,5"}, {200.0 / 3.0, "66.67", "66,67"},
                          {0, "0", "0"}, {1234.25, "1,234.25", "1.234,25"}, {99.999, "100", "100"}};
    for (const Case& c : cases) {
        EXPECT_EQ(AssetLensState::number(c.value, english), QString::fromUtf8(c.english)) << c.value;
        EXPECT_EQ(AssetLensState::number(c.value, german), QString::fromUtf8(c.german)) << c.value;
    }
    // At scale 2, 101 × 50 pixels give 50.5 × 25 points. The fraction is kept, and it shows the
    // locale's decimal mark in the last metadata row.
    AssetInspection wide = asset("/p/wide@2x.png", 101, 50, 2, "wide");
    EXPECT_EQ(AssetLensState::metadata(wide, english).back().value, QStringLiteral("@2x · 50.5 × 25 pt"));
    EXPECT_EQ(AssetLensState::metadata(wide, german).back().value, QStringLiteral("@2x · 50,5 × 25 pt"));
}

// Color model and bit depth are each optional: either one stands alone, both are joined with a
// dot, and neither gives "Not reported".
TEST(AssetLensTexts, MetadataValues)
{
    AssetInspection a = asset("/p/a.png", 640, 480, 1, "a");
    EXPECT_EQ(AssetLensState::colorDepth(a), QStringLiteral("Not reported"));
    a.bitDepth = 8;
    EXPECT_EQ(AssetLensState::colorDepth(a), QStringLiteral("8-bit"));
    a.bitDepth.reset();
    a.colorModel = QStringLiteral("RGB");
    EXPECT_EQ(AssetLensState::colorDepth(a), QStringLiteral("RGB"));
    a.bitDepth = 16;
    EXPECT_EQ(AssetLensState::colorDepth(a), QStringLiteral("RGB · 16-bit"));

    // File sizes use decimal units, so 1500 bytes read as 1.5 kB and not as a fraction of 1024.
    a.fileBytes = 1500;
    a.frameCount = 3;
    // The optional is set here but holds an empty name, which must read the same as no profile at
    // all.
    a.profileName = QString();
    const std::vector<AssetLensState::MetadataRow> rows = AssetLensState::metadata(a);
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("Stored pixels"), QStringLiteral("640 × 480")},
        {QStringLiteral("Alpha channel"), QStringLiteral("Not reported")},
        {QStringLiteral("Embedded profile"), QStringLiteral("Not reported")},
        {QStringLiteral("Color / depth"), QStringLiteral("RGB · 16-bit")},
        {QStringLiteral("File / frames"), QStringLiteral("1.5 kB · 3")},
        {QStringLiteral("Naming implies"), QStringLiteral("@1x · 640 × 480 pt")},
    };
    // A size mismatch has to end the test here, since the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, expected[i].first);
        EXPECT_EQ(rows[i].value, expected[i].second) << rows[i].label.toStdString();
    }
    a.hasAlpha = false;
    EXPECT_EQ(AssetLensState::metadata(a)[1].value, QStringLiteral("Absent"));
    a.hasAlpha = true;
    EXPECT_EQ(AssetLensState::metadata(a)[1].value, QStringLiteral("Present"));

    // Neither a missing orientation nor tag 1 gives a note; tag 6 does, because there the preview
    // is rotated.
    EXPECT_FALSE(AssetLensState::orientationNote(a));
    a.orientation = 1;
    EXPECT_FALSE(AssetLensState::orientationNote(a));
    a.orientation = 6;
    EXPECT_EQ(AssetLensState::orientationNote(a),
              std::optional<QString>(QStringLiteral("Orientation tag 6; preview applies rotation.")));
}

TEST_F(AssetLensStateTest, SuccessPicksTheFirstTwoAndTheBoxesHoldAtMostTwo)
{
    state->inspect(urls({"photo.jpg", "logo@2x.png", "logo@1x.png"}));
    EXPECT_TRUE(state->working());
    EXPECT_FALSE(state->canChoose());
    releaseOldest();
    EXPECT_FALSE(state->working());
    ASSERT_TRUE(state->result());
    ASSERT_EQ(state->result()->assets.size(), 3u);
    const QString first = state->result()->assets[0].id();
    const QString second = state->result()->assets[1].id();
    const QString third = state->result()->assets[2].id();
    EXPECT_TRUE(first.endsWith(QStringLiteral("logo@1x.png")));
    EXPECT_EQ(state->selected(), (QStringList{first, second}));
    EXPECT_EQ(state->comparison().size(), 2u);
    EXPECT_EQ(AssetLensState::densitySummary(state->result()->assets),
              (std::vector<AssetLensState::DensityLine>{
                  {true, QStringLiteral("logo: density dimensions agree · scale inferred from filenames")}}));

    // With two boxes checked a third cannot be, and setChecked enforces this itself by ignoring
    // the request, so it does not depend on the view disabling the box. Clearing one box makes
    // room again.
    EXPECT_FALSE(state->canCheck(third));
    state->setChecked(third, true);
    EXPECT_FALSE(state->isChecked(third));
    state->setChecked(first, false);
    EXPECT_EQ(state->comparison().size(), 1u);
    EXPECT_TRUE(state->canCheck(third));
    state->setChecked(third, true);
    EXPECT_EQ(state->comparison().size(), 2u);
    EXPECT_EQ(state->comparison()[0].id(), second);  // in the result's order
}

// An answer counts only if it belongs to the current inspection. Each held call is released after
// it has been stopped or replaced, so the late answer does arrive and must be ignored.
TEST_F(AssetLensStateTest, StopAndANewerInspectionDropTheOlderAnswer)
{
    state->inspect(urls({"logo@1x.png"}));
    state->stop();
    EXPECT_FALSE(state->working());
    releaseOldest();
    EXPECT_FALSE(state->result());

    state->inspect(urls({"logo@1x.png"}));
    // Two calls are now held, the replaced one at the front. Releasing it must neither set a
    // result nor end the working state, which belongs to the newer call.
    state->inspect(urls({"logo@2x.png", "photo.jpg"}));
    EXPECT_TRUE(state->selected().isEmpty());
    releaseOldest();  // the older, cancelled one
    EXPECT_FALSE(state->result());
    EXPECT_TRUE(state->working());
    releaseOldest();
    ASSERT_TRUE(state->result());
    EXPECT_EQ(state->result()->assets.size(), 2u);
    EXPECT_FALSE(state->working());

    // A new inspection keeps the old result but empties the picks until its answer.
    state->inspect(urls({"logo@1x.png"}));
    EXPECT_EQ(state->result()->assets.size(), 2u);
    EXPECT_TRUE(state->comparison().empty());
    // Leaving the view cancels as stop() does: the late one-file answer does not replace the
    // two-file result.
    state->disappear();
    releaseOldest();
    EXPECT_EQ(state->result()->assets.size(), 2u);
}

// The first inspection succeeds so there is a result to keep; the second then fails, and its error
// appears beside that one-asset result.
TEST_F(AssetLensStateTest, AFailureShowsItsTextAndKeepsTheResult)
{
    state->inspect(urls({"logo@1x.png"}));
    releaseOldest();
    state->inspect(urls({"logo@2x.png"}));
    // Taken from the queue by hand because releaseOldest() would run the real service, while this
    // call has to fail.
    HeldCall<Result<AssetLensResult>> call = lens.held.front();
    lens.held.pop_front();
    // The message contains markup to show that the state passes the text on unchanged, neither
    // escaping nor stripping it.
    call.fail(Error::persistence(QStringLiteral("Something <b>went</b> wrong")));
    spin(std::chrono::milliseconds(30));
    EXPECT_EQ(state->error(), std::optional<QString>(QStringLiteral("Something <b>went</b> wrong")));
    EXPECT_FALSE(state->working());
    EXPECT_EQ(state->result()->assets.size(), 1u);
    // The old error is cleared as soon as a new inspection starts; this call is still held when
    // that is checked.
    state->inspect(urls({"logo@2x.png"}));
    EXPECT_FALSE(state->error());
}

TEST_F(AssetLensStateTest, InspectSelectionTakesOnlyTheImages)
{
    PaneModel* pane = app->activePane();
    // The pane lists the folder asynchronously, so selecting before all four entries are present
    // would miss some.
    ASSERT_TRUE(waitFor([&] { return !pane->isLoading() && pane->entries().size() == 4; }));
    EXPECT_FALSE(state->canInspectSelection());
    QSet<QString> folderOnly;
    QSet<QString> all;
    for (const FileEntry& entry : pane->entries()) {
        all.insert(entry.id());
        if (entry.isDirectory)
            folderOnly.insert(entry.id());
    }
    // A selection without an image cannot be inspected; a mixed one can, and the folder is left
    // out of the request, so four selected entries become three URLs. The pane's own selection
    // stays as it was.
    pane->setSelection(folderOnly);
    EXPECT_FALSE(state->canInspectSelection());
    pane->setSelection(all);
    EXPECT_TRUE(state->canInspectSelection());
    state->inspectSelection();
    ASSERT_EQ(lens.asked.size(), 1u);
    EXPECT_EQ(lens.asked[0].size(), 3u);
    for (const QUrl& url : lens.asked[0])
        EXPECT_FALSE(url.path().endsWith(QStringLiteral("/folder")));
    EXPECT_FALSE(state->canInspectSelection());  // working
    EXPECT_EQ(pane->selection(), all);
}

// Checks both sides of the limit: 61 files give 60 assets and the truncated mark, while exactly 60
// give 60 assets without it.
TEST_F(AssetLensStateTest, SixtyAgainstSixtyOneFiles)
{
    makeDir(temp.file(QStringLiteral("many")));
    std::vector<QUrl> files;
    for (int i = 0; i < 61; ++i) {
        // The index is padded to two digits, giving e00.png to e60.png, so the names sort in the
        // order they are created.
        const QString path = temp.file(QStringLiteral("many/e%1.png").arg(i, 2, 10, QLatin1Char('0')));
        writeImage(path, 4, 4);
        files.push_back(QUrl::fromLocalFile(path));
    }
    state->inspect(files);
    releaseOldest();
    EXPECT_EQ(state->result()->assets.size(), 60u);
    EXPECT_TRUE(state->result()->truncated);
    files.pop_back();
    state->inspect(files);
    releaseOldest();
    EXPECT_EQ(state->result()->assets.size(), 60u);
    EXPECT_FALSE(state->result()->truncated);
}

// Files that cannot be decoded are not a failure of the inspection: it still yields a result, with
// no assets and one issue for each file.
TEST_F(AssetLensStateTest, NoAssetsWithTwoIssues)
{
    writeFile(temp.file(QStringLiteral("art/broken.png")), "not a picture");
    writeFile(temp.file(QStringLiteral("art/notes.png")), "nor this");
    state->inspect(urls({"broken.png", "notes.png"}));
    releaseOldest();
    ASSERT_TRUE(state->result());
    EXPECT_TRUE(state->result()->assets.empty());
    EXPECT_EQ(state->result()->issues.size(), 2u);
    EXPECT_TRUE(state->selected().isEmpty());
    EXPECT_EQ(AssetLensState::issuesTitle(2), QStringLiteral("2 images couldn’t be inspected"));
    EXPECT_EQ(AssetLensState::issuesTitle(1), QStringLiteral("1 image couldn’t be inspected"));
}

// done() both closes the sheet and drops the running inspection, so the answer released afterwards
// leaves the result unset.
TEST_F(AssetLensStateTest, DoneClosesTheSheetAndCancels)
{
    app->setSheet(AppSheet::creativeTools);
    state->inspect(urls({"logo@1x.png"}));
    state->done();
    EXPECT_FALSE(app->sheet());
    releaseOldest();
    EXPECT_FALSE(state->result());
}

} // namespace
} // namespace dozi::test
