// The Suggestions and Advanced panes on the real suggestion memory over the services' store,
// wrapped to count and fail chosen calls.
#include "SettingsFixture.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "downloads/SuggestionMemoryStore.h"
#include "state/services/MainThread.h"
#include "storage/SQLiteStore.h"
#include "ui/kit/DisplayNames.h"
#include "ui/settings/AdvancedSettingsPane.h"
#include "ui/settings/SuggestionsSettingsPane.h"
#include "ui/kit/LazyRowList.h"
#include "UiTestSupport.h"
#include "theme/ThemeTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QSignalSpy>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// The real memory, counting `configure` and failing the calls a test names.
class CountingMemory : public SuggestionMemoryStore {
public:
    using SuggestionMemoryStore::SuggestionMemoryStore;
    Status configure(const SuggestionMemoryPreferences& preferences) override
    {
        ++configures;
        return SuggestionMemoryStore::configure(preferences);
    }
    Result<SuggestionMemoryPreferences> preferences() override
    {
        if (failPreferences)
            return Error::persistence(QStringLiteral("The preferences couldn’t be read."));
        return SuggestionMemoryStore::preferences();
    }
    Result<std::vector<SuggestionMemoryRecord>> records() override
    {
        ++recordReads;
        return SuggestionMemoryStore::records();
    }
    Status remove(const QUuid& id) override
    {
        if (failRemove)
            return Error::persistence(QStringLiteral("The choice couldn’t be removed."));
        return SuggestionMemoryStore::remove(id);
    }
    std::atomic<int> configures = 0;
    std::atomic<int> recordReads = 0;
    std::atomic<bool> failPreferences = false;
    std::atomic<bool> failRemove = false;
};

struct ScriptedPanels : FilePanels {
    void openFiles(const OpenFiles&, std::function<void(QList<QUrl>)> done) override { done({}); }
    void saveFile(const SaveFile& request, std::function<void(std::optional<QUrl>)> done) override
    {
        requests.push_back(request);
        done(answer);
    }
    std::vector<SaveFile> requests;
    std::optional<QUrl> answer;
};

struct SuggestionsPane : SettingsFixture {
    SuggestionsPane()
    {
        context->makeSuggestionMemory = [this](SQLiteStore& store) {
            auto made = std::make_unique<CountingMemory>(store);
            if (!memory)
                memory = made.get();
            return made;
        };
        context->filePanels = panels;
        makeDir(temp.file(QStringLiteral("home/Inbox")));
        makeDir(temp.file(QStringLiteral("home/Filed")));
        makeDir(temp.file(QStringLiteral("home/Outside")));
    }

    QUrl url(const QString& relative) { return QUrl::fromLocalFile(temp.file(relative)); }

    // Preferences and records written straight into the store, as earlier runs left them.
    void storePreferences(bool enabled, std::vector<QUrl> allowed, int retention = 30)
    {
        SuggestionMemoryPreferences preferences;
        preferences.enabled = enabled;
        preferences.allowedRoots = std::move(allowed);
        preferences.retentionDays = retention;
        ASSERT_TRUE(services().store()->save(preferences, SuggestionMemoryStore::preferencesKey).ok());
    }
    SuggestionMemoryRecord storeRecord(const QString& name, double ageDays, const QString& folder = "home/Filed")
    {
        SuggestionMemoryRecord record{QUuid::createUuid(), url(QStringLiteral("home/Inbox/") + name),
                                      url(folder + QLatin1Char('/') + name),
                                      Date::fromUnixSeconds(Date::now().unixSeconds() - ageDays * 86400)};
        EXPECT_TRUE(services().store()->save(record, SuggestionMemoryStore::recordPrefix + uuidText(record.id)).ok());
        return record;
    }

    // The window's content on the Suggestions tab, loaded.
    void show()
    {
        services().settingsSelection = QStringLiteral("suggestions");
        view = std::make_unique<DoziSettingsView>(&services());
        QSignalSpy loaded(view.get(), &DoziSettingsView::memoryReloaded);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
        settle();
        pane = static_cast<SuggestionsSettingsPane*>(view->pane(QStringLiteral("suggestions")));
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            waitForPools();
            settleEvents();
        }
    }
    QCheckBox* toggle(const char* text) { return findText<QCheckBox>(*pane, QString::fromUtf8(text)); }
    QComboBox* retention() { return pane->findChild<QComboBox*>(); }
    QString header() { return pane->findChild<QLabel*>(QStringLiteral("learnedHeader"))->text(); }

    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    CountingMemory* memory = nullptr;
    std::unique_ptr<DoziSettingsView> view;
    SuggestionsSettingsPane* pane = nullptr;
};

TEST_F(SuggestionsPane, ShowingSavesNothingAndEachControlChangeSavesOnce)
{
    // Nothing stored: the load brings the defaults the pane started from.
    show();
    EXPECT_EQ(memory->configures, 0);
    EXPECT_FALSE(toggle("Learn from approved filing actions")->isChecked());
    EXPECT_TRUE(toggle("Suggest filing destinations")->isChecked());
    EXPECT_EQ(retention()->currentText(), QStringLiteral("30 days"));
    EXPECT_EQ(header(), QStringLiteral("Learned choices · 0"));

    toggle("Suggest filing destinations")->click();
    settle();
    EXPECT_EQ(memory->configures, 1);
    toggle("Learn from approved filing actions")->click();
    settle();
    EXPECT_EQ(memory->configures, 2);
    retention()->setCurrentIndex(2);
    settle();
    EXPECT_EQ(memory->configures, 3);
    EXPECT_EQ(SuggestionMemoryStore(*services().store()).preferences()->retentionDays, 0) << "\"Until removed\"";
}

TEST_F(SuggestionsPane, AReloadWithOtherValuesSavesThemOnceMore)
{
    storePreferences(true, {url("home")}, 90);
    storeRecord(QStringLiteral("a.pdf"), 1);
    show();
    // The load replaced the defaults while the pane showed: saved once, unchanged.
    EXPECT_EQ(memory->configures, 1);
    EXPECT_TRUE(toggle("Learn from approved filing actions")->isChecked());
    EXPECT_EQ(retention()->currentText(), QStringLiteral("90 days"));
    EXPECT_EQ(header(), QStringLiteral("Learned choices · 1"));
    view->reloadMemory();
    settle();
    EXPECT_EQ(memory->configures, 1) << "the same values save nothing";
    storePreferences(true, {url("home")}, 30);
    view->reloadMemory();
    settle();
    EXPECT_EQ(memory->configures, 2);
    EXPECT_EQ(retention()->currentText(), QStringLiteral("30 days"));
    EXPECT_EQ(SuggestionMemoryStore(*services().store()).preferences()->retentionDays, 30);
}

TEST_F(SuggestionsPane, FolderListsAddOnceExcludeAndDropCoveredChoices)
{
    storePreferences(true, {url("home")});
    storeRecord(QStringLiteral("a.pdf"), 1);
    show();
    ASSERT_EQ(view->records().size(), 1u);
    const int loaded = memory->configures;

    chooser->answer = url("home");
    findText(*pane, QStringLiteral("Allow Folder…"))->click();
    settle();
    EXPECT_EQ(view->policy().allowedRoots.size(), 1u) << "already there";
    EXPECT_EQ(memory->configures, loaded + 1) << "saved again all the same";
    EXPECT_TRUE(chooser->lastPrompt.isEmpty());

    // The same folder excluded too: the exclusion wins.
    findText(*pane, QStringLiteral("Exclude Folder…"))->click();
    settle();
    EXPECT_EQ(view->policy().excludedRoots.size(), 1u);
    EXPECT_TRUE(view->records().empty());
    EXPECT_EQ(header(), QStringLiteral("Learned choices · 0"));

    // Removing the allowed folder drops the choices it covered.
    QWidget* allowed = pane->findChild<QWidget*>(QStringLiteral("allowedFolders"));
    findText(*allowed, QStringLiteral("Remove"))->click();
    settle();
    EXPECT_TRUE(view->policy().allowedRoots.empty());
    EXPECT_EQ(memory->configures, loaded + 3);
}

TEST_F(SuggestionsPane, RetentionAndLearningPruneTheStore)
{
    storePreferences(true, {url("home")}, 0);
    storeRecord(QStringLiteral("old.pdf"), 40);
    storeRecord(QStringLiteral("new.pdf"), 2);
    show();
    EXPECT_EQ(view->records().size(), 2u);
    EXPECT_EQ(retention()->currentText(), QStringLiteral("Until removed"));
    retention()->setCurrentIndex(0);
    settle();
    ASSERT_EQ(view->records().size(), 1u);
    EXPECT_EQ(lastPathComponent(view->records().front().source), QStringLiteral("new.pdf"));

    toggle("Learn from approved filing actions")->click();
    settle();
    EXPECT_TRUE(view->records().empty());
    toggle("Learn from approved filing actions")->click();
    settle();
    EXPECT_TRUE(view->records().empty()) << "nothing comes back";
    EXPECT_FALSE(findText(*pane, QStringLiteral("Forget All"))->isEnabled());
}

TEST_F(SuggestionsPane, ForgetAndForgetAllReloadAndAFailedRemovalDoesNot)
{
    storePreferences(true, {url("home")});
    const SuggestionMemoryRecord first = storeRecord(QStringLiteral("a.pdf"), 1);
    storeRecord(QStringLiteral("b.pdf"), 2);
    storeRecord(QStringLiteral("c.pdf"), 3);
    show();
    ASSERT_EQ(view->records().size(), 3u);
    EXPECT_TRUE(findText(*pane, QStringLiteral("Forget All"))->isEnabled());
    keepShot(view->grab().toImage(), QStringLiteral("settings-suggestions-three"));

    memory->failRemove = true;
    const int reads = memory->recordReads;
    pane->forget(first.id);
    settle();
    EXPECT_EQ(view->message(), std::optional<QString>(QStringLiteral("The choice couldn’t be removed.")));
    EXPECT_EQ(memory->recordReads, reads) << "no reload after a failed removal";
    view->setMessage(std::nullopt);
    memory->failRemove = false;

    // "Forget" on the first row.
    QWidget* row = pane->list()->rowWidget(0);
    ASSERT_NE(row, nullptr);
    findText(*row, QStringLiteral("Forget"))->click();
    settle();
    EXPECT_EQ(view->records().size(), 2u);
    EXPECT_EQ(header(), QStringLiteral("Learned choices · 2"));

    findText(*pane, QStringLiteral("Forget All"))->click();
    settle();
    EXPECT_TRUE(view->records().empty());
    EXPECT_TRUE(SuggestionMemoryStore(*services().store()).preferences()->enabled) << "preferences kept";
}

TEST_F(SuggestionsPane, EditsMoveTheDestinationOrKeepItWithTheAlert)
{
    storePreferences(true, {url("home/Inbox"), url("home/Filed")});
    makeDir(temp.file(QStringLiteral("home/Filed/Later")));
    const SuggestionMemoryRecord record = storeRecord(QStringLiteral("a.pdf"), 1);
    show();
    ASSERT_EQ(view->records().size(), 1u);

    chooser->answer = url("home/Outside");
    pane->editRecord(view->records().front());
    settle();
    EXPECT_EQ(chooser->lastPrompt, QStringLiteral("Choose Destination"));
    EXPECT_EQ(view->message(), std::optional<QString>(QStringLiteral("This location is excluded from local suggestion memory.")));
    ASSERT_NE(view->alert(), nullptr);
    EXPECT_EQ(view->records().front().destination, record.destination);
    view->alert()->buttons().front()->click();
    settle();

    chooser->answer = url("home/Filed/Later");
    findText(*pane->list()->rowWidget(0), QStringLiteral("Edit"))->click();
    settle();
    ASSERT_EQ(view->records().size(), 1u);
    EXPECT_EQ(view->records().front().destination, url("home/Filed/Later/a.pdf"));
    EXPECT_EQ(view->records().front().id, record.id);

    // A cancelled panel changes nothing.
    chooser->answer = std::nullopt;
    pane->editRecord(view->records().front());
    settle();
    EXPECT_EQ(view->records().front().destination, url("home/Filed/Later/a.pdf"));

    // Forgotten by another process (its own store on the file) while listed here: the edit
    // saves nothing, says so, and the list follows the store.
    auto other = SQLiteStore::open(services().store()->url());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(SuggestionMemoryStore(**other).remove(record.id).ok());
    chooser->answer = url("home/Filed");
    pane->editRecord(view->records().front());
    settle();
    EXPECT_EQ(view->message(), std::optional<QString>(SuggestionsSettingsPane::removedElsewhereText()));
    EXPECT_TRUE(view->records().empty());
    EXPECT_FALSE((*other)->loadBytes(SuggestionMemoryStore::recordPrefix + uuidText(record.id))->has_value());
}

TEST_F(SuggestionsPane, AFailedPreferenceReadKeepsTheListAndReadsNoRecords)
{
    storePreferences(true, {url("home")});
    storeRecord(QStringLiteral("a.pdf"), 1);
    show();
    ASSERT_EQ(view->records().size(), 1u);
    memory->failPreferences = true;
    const int reads = memory->recordReads;
    view->reloadMemory();
    settle();
    EXPECT_EQ(view->message(), std::optional<QString>(QStringLiteral("The preferences couldn’t be read.")));
    EXPECT_EQ(view->records().size(), 1u);
    EXPECT_EQ(memory->recordReads, reads);
}

TEST_F(SuggestionsPane, ExportWritesTheListAsLoaded)
{
    SuggestionMemoryRecord one{QUuid::fromString(QStringLiteral("{0F8A3C2E-1111-4A4A-9B9B-000000000001}")),
                               QUrl::fromLocalFile(QStringLiteral("/home/u/Inbox/Résumé 1.pdf")),
                               QUrl::fromLocalFile(QStringLiteral("/home/u/Filed/Résumé 1.pdf")), Date{789123456.25}};
    SuggestionMemoryRecord two{QUuid::fromString(QStringLiteral("{0F8A3C2E-1111-4A4A-9B9B-000000000002}")),
                               QUrl::fromLocalFile(QStringLiteral("/home/u/Inbox/b.txt")),
                               QUrl::fromLocalFile(QStringLiteral("/home/u/Filed/b.txt")), Date{789000000}};
    const QByteArray bytes = SuggestionsSettingsPane::exportBytes({one, two});
    const QByteArray expected = "[\n"
                                "    {\n"
                                "        \"createdAt\": 789123456.25,\n"
                                "        \"destination\": \"file:\\/\\/\\/home\\/u\\/Filed\\/R%C3%A9sum%C3%A9%201.pdf\",\n"
                                "        \"id\": \"0F8A3C2E-1111-4A4A-9B9B-000000000001\",\n"
                                "        \"source\": \"file:\\/\\/\\/home\\/u\\/Inbox\\/R%C3%A9sum%C3%A9%201.pdf\"\n"
                                "    },\n"
                                "    {\n"
                                "        \"createdAt\": 789000000,\n"
                                "        \"destination\": \"file:\\/\\/\\/home\\/u\\/Filed\\/b.txt\",\n"
                                "        \"id\": \"0F8A3C2E-1111-4A4A-9B9B-000000000002\",\n"
                                "        \"source\": \"file:\\/\\/\\/home\\/u\\/Inbox\\/b.txt\"\n"
                                "    }\n"
                                "]\n";
    EXPECT_EQ(bytes, expected) << bytes.toStdString();
    const QJsonArray parsed = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(*SuggestionMemoryRecord::fromJson(parsed[0]), one);
    EXPECT_EQ(*SuggestionMemoryRecord::fromJson(parsed[1]), two);
    EXPECT_TRUE(QJsonDocument::fromJson(SuggestionsSettingsPane::exportBytes({})).array().isEmpty());

    // Through the pane: an empty list, a cancelled dialog, a place that cannot be written.
    show();
    const QString target = temp.file(QStringLiteral("export.json"));
    panels->answer = QUrl::fromLocalFile(target);
    findText(*pane, QStringLiteral("Export…"))->click();
    ASSERT_EQ(panels->requests.size(), 1u);
    EXPECT_EQ(panels->requests.front().suggestedName, QStringLiteral("Dozi-local-suggestions.json"));
    EXPECT_EQ(panels->requests.front().mimeTypes, QStringList{QStringLiteral("application/json")});
    // Written off the main thread.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(target); }));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(written.readAll()).isArray());
    panels->answer = QUrl::fromLocalFile(temp.file(QStringLiteral("missing/folder/export.json")));
    pane->exportMemory();
    ASSERT_TRUE(waitFor([&] { return view->message().has_value(); }));
    EXPECT_FALSE(view->message()->isEmpty());
}

using AdvancedPane = SettingsFixture;

TEST_F(AdvancedPane, BuildDescriptionAndLocalData)
{
    EXPECT_EQ(AdvancedSettingsPane::buildDescription(QVariant(QStringLiteral("Nightly"))), QStringLiteral("Nightly"));
    EXPECT_EQ(AdvancedSettingsPane::buildDescription(QVariant(QString())), QString());
    EXPECT_EQ(AdvancedSettingsPane::buildDescription(QVariant(42)), QStringLiteral("Release"));
    EXPECT_EQ(AdvancedSettingsPane::buildDescription(std::nullopt), QStringLiteral("Release"));
    EXPECT_EQ(AdvancedSettingsPane::localDataFolder(QString()), std::nullopt);

    services().settingsSelection = QStringLiteral("advanced");
    auto view = showView();
    QWidget& pane = *view->pane(QStringLiteral("advanced"));
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("currentBuild"))->text(), QStringLiteral("Release"));
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("platform"))->text(), QStringLiteral("Linux · Debian 12 or later"));
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("distribution"))->text(), QStringLiteral("Built from source"));
    // The data folder was moved elsewhere: the button still opens the standard one.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DOZI_DATA_DIRECTORY"));
    findText(pane, QStringLiteral("Show Dozi’s Local Data"))->click();
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(opener->opened.front(),
              QUrl::fromLocalFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Dozi")));
    EXPECT_NE(opener->opened.front().toLocalFile(), qEnvironmentVariable("DOZI_DATA_DIRECTORY"));
}

} // namespace
} // namespace dozi::test
