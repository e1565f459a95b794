#include "AppModelFixture.h"

#include "state/services/MainThread.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace dozi::test {

AppModelFixture::AppModelFixture()
{
    engine = std::make_shared<FileOperationEngine>(store, std::make_shared<SystemTrashProvider>(),
                                                   OperationPerformer::execution());
    opener = std::make_shared<RecordingOpener>();
    pasteboard = std::make_shared<FakePasteboard>();
    appearances = std::make_shared<FolderAppearanceStore>();
    context->gateway = std::make_shared<EngineGateway>(engine);
    context->opener = opener;
    context->splitLayouts = std::make_shared<SplitLayoutRegistry>(context->environment);
    context->folderAppearances = appearances;
    context->developerTools = developer.make(defaults);
    context->clipboard = std::make_shared<DoziFileClipboard>(pasteboard);
    context->makeSuggestionMemory = [](SQLiteStore& s) { return std::make_unique<SuggestionMemoryStore>(s); };
    makeDir(temp.file(QStringLiteral("home/Downloads")));
}

AppModelFixture::~AppModelFixture()
{
    QCoreApplication::processEvents();
    waitForPools();
    QCoreApplication::processEvents();
    appearances->idle().waitForFinished();
}

std::unique_ptr<AppModel> AppModelFixture::model(const std::optional<QUrl>& start, bool remembers)
{
    return std::make_unique<AppModel>(context, start, remembers);
}

void AppModelFixture::settle(AppModel& model)
{
    // Start-up reads and queued saves run on the pool and come back on the event loop.
    for (int round = 0; round < 3; ++round) {
        spin(std::chrono::milliseconds(20));
        QFuture<void> saves = model.librarySaves();
        ASSERT_TRUE(waitFor([&] { return saves.isFinished(); }));
        waitForPools();
    }
    spin(std::chrono::milliseconds(20));
}

} // namespace dozi::test
