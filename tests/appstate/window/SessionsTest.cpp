#include "AppModelFixture.h"

#include "state/window/SavedFileSession.h"
#include "storage/SQLiteStore.h"

#include <QJsonDocument>

using namespace dozi;
using namespace dozi::test;

namespace {

struct SessionsTest : AppModelFixture {
    QUrl folder(const QString& relative)
    {
        makeDir(temp.file(relative));
        return temp.url(relative);
    }
    void finish(QFuture<void> future) { ASSERT_TRUE(waitFor([&] { return future.isFinished(); })); spin(std::chrono::milliseconds(10)); }
    QJsonObject stored(const QString& name)
    {
        Result<std::optional<QByteArray>> bytes = store->loadBytes(AppModel::sessionPrefix + name);
        EXPECT_TRUE(bytes.ok() && *bytes);
        return QJsonDocument::fromJson(**bytes).object();
    }
    void storeRaw(const QString& name, const QByteArray& json)
    {
        ASSERT_TRUE(store->saveBytes(json, AppModel::sessionPrefix + name).ok());
    }
    QByteArray tabJson(const QUrl& location, const QString& extra = {})
    {
        return "{\"location\":\"" + location.toString().toUtf8()
               + "\",\"view\":{\"view\":\"list\",\"sort\":\"name\",\"ascending\":true,\"grouping\":\"none\","
                 "\"showHidden\":false,\"iconSize\":120}"
               + extra.toUtf8() + "}";
    }
};

QStringList keysOf(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

TEST_F(SessionsTest, TwoTabsRoundTripWithExactlyTheWrittenKeys)
{
    const QUrl a = folder("a");
    const QUrl b = folder("b");
    const QUrl c = folder("c");
    auto app = model(a);
    settle(*app);
    app->addTab(b);
    app->toggleSplit();
    app->switchPane();
    app->activePane()->navigate(c, true);
    ASSERT_TRUE(waitFor([&] { return app->activePane()->loadedLocation() == c; }));
    context->splitLayouts->cache(app->layoutNamespace(), QStringLiteral("files.X"), {0.25, 0.75});
    finish(app->saveSession(QStringLiteral("window")));
    EXPECT_EQ(app->status(), AppModel::sessionSavedStatus);

    const QJsonObject session = stored("window");
    EXPECT_EQ(keysOf(session), (QStringList{"activeIndex", "secondaryActive", "showInspector", "splitRatios", "tabs"}));
    const QJsonArray tabs = session.value("tabs").toArray();
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(keysOf(tabs[0].toObject()), (QStringList{"history", "location", "selection", "tabID", "view"}));
    EXPECT_EQ(keysOf(tabs[1].toObject()),
              (QStringList{"history", "location", "secondary", "secondaryHistory", "secondarySelection",
                           "secondaryView", "selection", "tabID", "view"}));
    EXPECT_EQ(session.value("activeIndex").toInt(), 1);
    EXPECT_TRUE(session.value("secondaryActive").toBool());
    EXPECT_EQ(session.value("splitRatios").toObject().value("files.X").toArray().size(), 2);

    const QUuid firstID = app->tabs()[0].id;
    app->closeTab(app->tabs()[1].id);
    finish(app->restoreSession(QStringLiteral("window")));
    ASSERT_EQ(app->tabs().size(), 2u);
    EXPECT_EQ(app->tabs()[0].id, firstID);
    EXPECT_EQ(app->tabIndex(), 1);
    EXPECT_TRUE(app->secondaryActive());
    EXPECT_EQ(app->activePane()->location(), c);
    EXPECT_EQ(app->tabs()[1].pane->location(), b);
    EXPECT_EQ(app->activePane()->history(), (std::vector<QUrl>{b, c}));
    EXPECT_EQ(app->restoredSplitRatios().value("files.X"), (QList<double>{0.25, 0.75}));
    EXPECT_EQ(app->layoutRestoreRevision(), 1u);
    settle(*app);
}

TEST_F(SessionsTest, EdgeCasesOfARestore)
{
    const QUrl a = folder("a");
    const QUrl b = folder("b");
    const QUrl c = folder("c");
    const QByteArray three = "{\"tabs\":[" + tabJson(a) + "," + tabJson(b) + "," + tabJson(c);
    struct Case {
        const char* name;
        QByteArray json;  // none: never saved
        int activeIndex;  // -1: "No saved session"
        bool secondaryActive = false;
    };
    const std::vector<Case> cases = {
        {"never saved", {}, -1},
        {"active index beyond the last", three + "],\"activeIndex\":7}", 2},
        {"negative active index", three + "],\"activeIndex\":-2}", 0},
        {"absent active index", three + "]}", 0},
        {"second pane active without one", three + "],\"activeIndex\":1,\"secondaryActive\":true}", 1},
        {"a tab without view", "{\"tabs\":[" + tabJson(a) + ",{\"location\":\"" + b.toString().toUtf8() + "\"}]}", -1},
        {"no tabs", "{\"tabs\":[]}", -1},
        {"not JSON", "{tabs", -1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto app = model(a);
        settle(*app);
        const QString name = QString::fromLatin1(row.name);
        if (!row.json.isEmpty())
            storeRaw(name, row.json);
        const QUuid before = app->tabs()[0].id;
        finish(app->restoreSession(name));
        if (row.activeIndex < 0) {
            EXPECT_EQ(app->status(), AppModel::noSavedSessionStatus);
            ASSERT_EQ(app->tabs().size(), 1u);
            EXPECT_EQ(app->tabs()[0].id, before);
            EXPECT_EQ(app->layoutRestoreRevision(), 0u);
        } else {
            EXPECT_NE(app->status(), AppModel::noSavedSessionStatus);
            EXPECT_EQ(app->tabIndex(), row.activeIndex);
            EXPECT_FALSE(app->secondaryActive());
            EXPECT_FALSE(app->showInspector());
        }
        settle(*app);
    }
}

TEST_F(SessionsTest, SplitTabsAndIdentifiers)
{
    const QUrl a = folder("a");
    const QUrl b = folder("b");
    // No secondaryView: the second pane takes the primary's; no tabID: new each time.
    storeRaw("split", "{\"tabs\":[" + tabJson(a, ",\"secondary\":\"" + b.toString() + "\"") + "],\"showInspector\":true}");
    auto app = model(a);
    settle(*app);
    finish(app->restoreSession("split"));
    ASSERT_TRUE(app->tabs()[0].second);
    EXPECT_EQ(app->tabs()[0].second->location(), b);
    EXPECT_EQ(app->tabs()[0].second->preferences().view, BrowserViewMode::list);
    EXPECT_TRUE(app->showInspector());
    const QUuid first = app->tabs()[0].id;
    finish(app->restoreSession("split"));
    EXPECT_NE(app->tabs()[0].id, first);
    settle(*app);
}

TEST_F(SessionsTest, LastLocationFollowsTheEnvironmentAndTheModel)
{
    const QUrl a = folder("a");
    const QUrl b = folder("b");
    storeRaw("one", "{\"tabs\":[" + tabJson(b) + "]}");
    struct Case {
        const char* name;
        bool startDirectory;
        bool remembers;
        bool written;
    };
    for (const Case& row : std::vector<Case>{{"remembering window", false, true, true},
                                             {"start folder given", true, true, false},
                                             {"window that does not remember", false, false, false}}) {
        SCOPED_TRACE(row.name);
        context->environment.startDirectory = row.startDirectory ? std::optional<QString>(temp.file("a")) : std::nullopt;
        auto app = model(a, row.remembers);
        settle(*app);
        defaults->setValue(PaneModel::lastLocationKey, QStringLiteral("/kept"));
        finish(app->restoreSession("one"));
        ASSERT_TRUE(waitFor([&] { return app->activePane()->loadedLocation() == b; }));
        EXPECT_EQ(defaults->stringValue(PaneModel::lastLocationKey),
                  row.written ? std::optional<QString>(temp.file("b")) : std::optional<QString>("/kept"));
        settle(*app);
    }
}
