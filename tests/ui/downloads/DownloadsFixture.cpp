#include "DownloadsFixture.h"

#include <QDir>

namespace dozi::test {

DownloadsFixture::DownloadsFixture() : downloads(temp.file(QStringLiteral("Downloads")))
{
    makeDir(downloads);
    context->locations.downloads = fileUrl(downloads);
    window = std::make_unique<QWidget>();
    window->resize(1000, 760);
    window->show();
}

DownloadsFixture::~DownloadsFixture() { window.reset(); }

void DownloadsFixture::add(const QStringList& names)
{
    for (const QString& name : names) {
        if (name.endsWith(QLatin1Char('/')))
            QDir().mkpath(path(name));
        else
            writeFile(path(name), QByteArray("content of ") + name.toUtf8());
    }
}

std::unique_ptr<AppModel> DownloadsFixture::open(FileGrouping grouping)
{
    auto app = model(QUrl::fromLocalFile(downloads));
    settle(*app);
    PaneModel* pane = app->activePane();
    FolderViewPreferences preferences = pane->preferences();
    preferences.grouping = grouping;
    pane->setPreferences(preferences);
    waitForSnapshot(*pane);
    return app;
}

void DownloadsFixture::useScriptedGateway()
{
    scripted = std::make_shared<ScriptedGateway>();
    context->gateway = scripted;
}

std::unique_ptr<AppModel> DownloadsFixture::openScripted(const QStringList& files)
{
    add(files);
    auto app = model(QUrl::fromLocalFile(downloads));
    EXPECT_TRUE(waitFor([&] { return !scripted->histories.empty(); }));
    ScriptedGateway::resolve(scripted->histories.back(),
                             Result<std::vector<OperationReceipt>>(std::vector<OperationReceipt>{}));
    settle(*app);
    PaneModel* pane = app->activePane();
    EXPECT_TRUE(waitFor([&] { return !pane->isLoading() && pane->entries().size() >= size_t(files.size()); }));
    return app;
}

void DownloadsFixture::waitForSnapshot(PaneModel& pane)
{
    EXPECT_TRUE(waitFor([&] {
        return !pane.isLoading() && pane.downloadsSnapshot()
               && pane.downloadsSnapshot()->totalCount() == int(pane.entries().size());
    }));
    spin(std::chrono::milliseconds(20));
}

} // namespace dozi::test
