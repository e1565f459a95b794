// The Locations and Files panes act on the services' active window model.
#include "SettingsFixture.h"

#include "common/FileUrl.h"
#include "state/window/AppModel.h"
#include "state/window/AppSheet.h"
#include "state/window/PaneModel.h"
#include "storage/SQLiteStore.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/settings/LocationsSettingsPane.h"
#include "UiTestSupport.h"
#include "theme/ThemeTestSupport.h"

#include <QJsonDocument>
#include <QPushButton>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

using LocationsPane = SettingsFixture;
using FilesPane = SettingsFixture;

QStringList volumeLabels(QWidget& pane)
{
    QStringList labels;
    for (QLabel* label : pane.findChild<QWidget*>(QStringLiteral("volumes"))->findChildren<QLabel*>())
        labels.append(label->text());
    return labels;
}

TEST_F(LocationsPane, VolumeLabelsTakeTheLastComponentAndTheRootsName)
{
    EXPECT_EQ(LocationsSettingsPane::volumeLabel(QUrl::fromLocalFile(QStringLiteral("/"))), rootDisplayName());
    EXPECT_EQ(rootDisplayName(), QStringLiteral("Computer"));
    EXPECT_EQ(LocationsSettingsPane::volumeLabel(QUrl::fromLocalFile(QStringLiteral("/media/u/USB"))), "USB");
    EXPECT_EQ(LocationsSettingsPane::volumeLabel(QUrl::fromLocalFile(QStringLiteral("/media/u/USB/"))), "USB");

    volumes->volumes = {QUrl::fromLocalFile(QStringLiteral("/")), QUrl::fromLocalFile(QStringLiteral("/media/u/USB"))};
    services().settingsSelection = QStringLiteral("locations");
    auto view = showView();
    auto* pane = static_cast<LocationsSettingsPane*>(view->pane(QStringLiteral("locations")));
    ASSERT_TRUE(waitUntil([&] { return pane->volumes().size() == 2; }));
    settleEvents();
    EXPECT_EQ(volumeLabels(*pane), (QStringList{"Computer", "USB"}));

    // A change of the mount table is read again.
    QSignalSpy shown(pane, &LocationsSettingsPane::volumesShown);
    volumes->set({QUrl::fromLocalFile(QStringLiteral("/"))});
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    settleEvents();
    EXPECT_EQ(volumeLabels(*pane), (QStringList{"Computer"}));
}

TEST_F(LocationsPane, FavouritesAreAddedOnceAndRemoved)
{
    makeDir(temp.file(QStringLiteral("home/Start")));
    makeDir(temp.file(QStringLiteral("home/Projects")));
    auto view = showView();
    QWidget& pane = *view->pane(QStringLiteral("locations"));
    QWidget* list = pane.findChild<QWidget*>(QStringLiteral("favourites"));
    EXPECT_TRUE(list->findChildren<QPushButton*>().isEmpty()) << "no window model, no favourites";

    AppModel* model = openWindow(QStringLiteral("home/Start"));
    ASSERT_NE(model, nullptr);
    const size_t before = model->favourites().size();
    const QUrl projects = temp.url(QStringLiteral("home/Projects"));

    chooser->answer = std::nullopt;
    findText(pane, QStringLiteral("Add a Favourite…"))->click();
    EXPECT_EQ(model->favourites().size(), before) << "a cancelled panel changes nothing";
    EXPECT_EQ(chooser->lastPrompt, QStringLiteral("Add Favourite"));

    chooser->answer = projects;
    findText(pane, QStringLiteral("Add a Favourite…"))->click();
    findText(pane, QStringLiteral("Add a Favourite…"))->click();
    ASSERT_EQ(model->favourites().size(), before + 1) << "a duplicate is ignored";
    settleEvents();
    ElidedLabel* path = nullptr;
    for (ElidedLabel* label : list->findChildren<ElidedLabel*>())
        if (label->text() == projects.toLocalFile())
            path = label;
    ASSERT_NE(path, nullptr);
    QWidget* row = path->parentWidget();
    const QList<FolderArtwork*> artworks = row->findChildren<FolderArtwork*>();
    ASSERT_EQ(artworks.size(), 1);
    EXPECT_EQ(artworks.front()->artworkSize(), 26);
    keepShot(view->grab().toImage(), QStringLiteral("settings-locations"));

    findText(*row, QStringLiteral("Remove"))->click();
    settleEvents();
    EXPECT_EQ(model->favourites().size(), before);
    // The record follows (the model stores it on its own task).
    EXPECT_TRUE(waitUntil([&] {
        const auto stored = services().store()->loadBytes(AppModel::favouritesKey);
        return stored.ok() && stored->has_value() && !QString::fromUtf8(**stored).contains(QStringLiteral("Projects"));
    }));
}

TEST_F(FilesPane, ButtonsFollowTheActiveModel)
{
    makeDir(temp.file(QStringLiteral("home/Start")));
    auto view = showView();
    QWidget& pane = *view->pane(QStringLiteral("files"));
    QAbstractButton* options = findText(pane, QStringLiteral("View Options for Current Folder…"));
    QAbstractButton* hidden = findText(pane, QStringLiteral("Show Hidden Files in Current Folder"));
    ASSERT_TRUE(options && hidden);
    EXPECT_FALSE(options->isEnabled());
    EXPECT_FALSE(hidden->isEnabled());
    AppModel* model = openWindow(QStringLiteral("home/Start"));
    EXPECT_TRUE(options->isEnabled());
    EXPECT_TRUE(hidden->isEnabled());
    options->click();
    EXPECT_EQ(model->sheet(), std::optional<AppSheet>(AppSheet::viewOptions));
    // The window goes: the buttons follow.
    delete host->windows.back().data();
    settleEvents();
    EXPECT_FALSE(options->isEnabled());
}

TEST_F(FilesPane, HiddenFilesToggleAndAreStoredEachTime)
{
    makeDir(temp.file(QStringLiteral("home/Start")));
    writeFile(temp.file(QStringLiteral("home/Start/.hidden")), "x");
    auto view = showView();
    AppModel* model = openWindow(QStringLiteral("home/Start"));
    PaneModel* pane = model->activePane();
    QAbstractButton* hidden = findText(*view->pane(QStringLiteral("files")),
                                       QStringLiteral("Show Hidden Files in Current Folder"));
    const QString key = PaneModel::viewRecordKey(pane->location());
    auto storedShowHidden = [&]() -> std::optional<bool> {
        const auto stored = services().store()->loadBytes(key);
        if (!stored.ok() || !stored->has_value())
            return std::nullopt;
        return QJsonDocument::fromJson(**stored).object().value(QStringLiteral("showHidden")).toBool();
    };
    for (bool expected : {true, false}) {
        hidden->click();
        EXPECT_EQ(pane->preferences().showHidden, expected);
        ASSERT_TRUE(waitUntil([&] { return storedShowHidden() == expected; }));
        EXPECT_EQ(hidden->text(), QStringLiteral("Show Hidden Files in Current Folder"));
    }
    hidden->click();
    ASSERT_TRUE(waitUntil([&] {
        for (const FileEntry& entry : pane->entries())
            if (entry.name == QLatin1String(".hidden"))
                return true;
        return false;
    }));
}

} // namespace
} // namespace dozi::test
