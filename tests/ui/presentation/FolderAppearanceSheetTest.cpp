// The folder appearance sheet on a real window model and the real appearance store over the
// temporary record store.
#include "SheetsFixture.h"

#include "presentation/FolderAppearanceStore.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/presentation/FolderAppearanceSheet.h"
#include "ui/kit/sheet/SheetHeading.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

class FolderAppearanceSheetTest : public SheetsFixture {
protected:
    FolderAppearanceSheetTest()
    {
        for (const char* name : {"One", "Two", "Pictures"})
            makeDir(temp.file(QStringLiteral("files/") + QLatin1String(name)));
    }

    std::unique_ptr<FolderAppearanceSheet> sheet(const QStringList& selected)
    {
        AppModel& model = app ? *app : openWindow();
        select(model, selected);
        model.setSheet(AppSheet::appearance);
        auto made = std::make_unique<FolderAppearanceSheet>(&model, appearances.get());
        made->show();
        return made;
    }

    QUrl folder(const QString& name) { return temp.url(QStringLiteral("files/") + name); }
    std::optional<FolderAppearance> stored(const QString& name)
    {
        const auto found = appearances->appearances().find(FolderAppearanceStore::folderKey(folder(name)));
        return found == appearances->appearances().end() ? std::nullopt : std::optional<FolderAppearance>(*found);
    }
    static void key(QWidget* target, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
};

TEST_F(FolderAppearanceSheetTest, TargetTable)
{
    AppModel& model = openWindow();
    const struct {
        QStringList selected;
        QString target;
    } cases[] = {
        {{"Two", "One"}, "files/One"},
        {{"a.txt", "Two"}, "files/Two"},
        {{"a.txt"}, "files"},
        {{}, "files"},
    };
    for (const auto& c : cases) {
        select(model, c.selected);
        EXPECT_EQ(FolderAppearanceStore::folderKey(FolderAppearanceSheet::target(model)),
                  FolderAppearanceStore::folderKey(temp.url(c.target)))
            << c.selected.join(',').toStdString();
    }
}

TEST_F(FolderAppearanceSheetTest, OpensOnTheStandardLookAndSavesItExplicitly)
{
    auto shown = sheet({"Pictures"});
    EXPECT_EQ(shown->color(), QStringLiteral("saffron"));
    EXPECT_EQ(shown->symbol(), QString());
    EXPECT_EQ(shown->symbolPicker()->currentText(), QStringLiteral("Automatic"));
    EXPECT_EQ(shown->heading()->subtitle(),
              QStringLiteral("Choose a jewel colour and a useful symbol for Pictures. Only changes how this folder "
                             "looks in Dozi."));
    EXPECT_EQ(shown->heading()->subtitleLabel()->textFormat(), Qt::PlainText);
    // "Automatic" previews the last fallback, not the name's default symbol.
    EXPECT_EQ(shown->preview()->symbol(), QStringLiteral("doc.on.doc"));

    shown->save();
    EXPECT_FALSE(app->sheet().has_value());
    const std::optional<FolderAppearance> saved = stored(QStringLiteral("Pictures"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->color, QStringLiteral("saffron"));
    EXPECT_FALSE(saved->symbol.has_value());
    EXPECT_FALSE(saved->defaultSymbol.has_value());

    // Restore Default removes the entry again.
    auto again = sheet({"Pictures"});
    again->restoreDefault();
    EXPECT_FALSE(stored(QStringLiteral("Pictures")).has_value());
    EXPECT_FALSE(app->sheet().has_value());
}

TEST_F(FolderAppearanceSheetTest, ChoicesShowAtOnceAndAutomaticStoresNoSymbol)
{
    appearances->set(FolderAppearance(QStringLiteral("teal"), QStringLiteral("globe"), std::nullopt), folder("One"));
    auto shown = sheet({"One"});
    EXPECT_EQ(shown->symbolPicker()->currentText(), QStringLiteral("Globe"));

    FolderColourButton* plum = nullptr;
    for (FolderColourButton* button : shown->colourButtons())
        if (button->accessibleName() == QStringLiteral("plum"))
            plum = button;
    ASSERT_NE(plum, nullptr);
    plum->click();
    EXPECT_EQ(shown->preview()->appearance()->color, QStringLiteral("plum"));
    for (FolderColourButton* button : shown->colourButtons())
        EXPECT_EQ(button->isChecked(), button == plum) << button->colour().toStdString();
    // Toggle (an assistive tool's action) chooses as a click does.
    shown->colourButtons().front()->toggle();
    EXPECT_EQ(shown->color(), shown->colourButtons().front()->colour());
    EXPECT_FALSE(plum->isChecked());
    plum->toggle();
    EXPECT_EQ(shown->color(), QStringLiteral("plum"));

    shown->symbolPicker()->setCurrentIndex(0);
    Q_EMIT shown->symbolPicker()->activated(0);
    EXPECT_EQ(shown->symbol(), QString());
    EXPECT_EQ(shown->preview()->symbol(), QStringLiteral("doc.on.doc"));
    shown->save();
    const std::optional<FolderAppearance> saved = stored(QStringLiteral("One"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->color, QStringLiteral("plum"));
    EXPECT_FALSE(saved->symbol.has_value());
}

TEST_F(FolderAppearanceSheetTest, CancelAndEscapeWriteNothingReturnSaves)
{
    auto shown = sheet({"Two"});
    const qint64 before = appearances->revision();
    shown->chooseColour(QStringLiteral("coral"));
    shown->cancel();
    EXPECT_EQ(appearances->revision(), before);
    EXPECT_FALSE(app->sheet().has_value());

    auto escaped = sheet({"Two"});
    escaped->chooseColour(QStringLiteral("coral"));
    key(escaped.get(), Qt::Key_Escape);
    EXPECT_EQ(appearances->revision(), before);
    EXPECT_FALSE(app->sheet().has_value());

    auto returned = sheet({"Two"});
    returned->chooseColour(QStringLiteral("coral"));
    returned->chooseSymbol(QStringLiteral("star.fill"));
    key(returned.get(), Qt::Key_Return);
    EXPECT_EQ(appearances->revision(), before + 1);
    const std::optional<FolderAppearance> saved = stored(QStringLiteral("Two"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->color, QStringLiteral("coral"));
    EXPECT_EQ(saved->symbol, QStringLiteral("star.fill"));
}

// An entry the store cannot read is kept; the sheet, where appearances are chosen, says so,
// and saving another folder leaves the entry as it was stored.
TEST_F(FolderAppearanceSheetTest, SaysWhenSomeAppearancesCouldNotBeReadAndKeepsThem)
{
    const QByteArray damaged = R"("/elsewhere":{"colour":"plum"})";
    ASSERT_TRUE(store->saveBytes("{" + damaged + "}", FolderAppearanceStore::recordKey).ok());
    auto shown = sheet({"One"});
    ASSERT_TRUE(waitFor([&] { return shown->problemLabel()->isVisible(); }));
    EXPECT_EQ(shown->problemLabel()->text(), FolderAppearanceStore::readProblemText());
    shown->chooseColour(QStringLiteral("coral"));
    shown->save();
    ASSERT_TRUE(waitFor([&] {
        Result<std::optional<QByteArray>> bytes = store->loadBytes(FolderAppearanceStore::recordKey);
        return bytes.ok() && bytes->has_value() && (*bytes)->contains("coral");
    }));
    EXPECT_TRUE(store->loadBytes(FolderAppearanceStore::recordKey)->value().contains(damaged));
}

TEST(FolderAppearanceSheetLabels, TwelveSymbolLabels)
{
    const QStringList expected{"Star", "Heart", "Briefcase", "House", "Photo", "Music.Note",
                               "Archivebox", "Hammer", "Book", "Person.2", "Leaf", "Globe"};
    QStringList labels;
    for (const QString& symbol : FolderAppearanceSheet::symbolChoices())
        labels << FolderAppearanceSheet::symbolLabel(symbol);
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(FolderAppearanceSheet::colourChoices(),
              (QStringList{"teal", "sapphire", "saffron", "coral", "plum", "graphite"}));
}

} // namespace
} // namespace dozi::test
