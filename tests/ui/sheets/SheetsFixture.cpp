#include "SheetsFixture.h"

#include "state/window/PaneModel.h"

namespace dozi::test {

SheetsFixture::SheetsFixture()
{
    makeDir(temp.file(QStringLiteral("files")));
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        writeFile(temp.file(QStringLiteral("files/") + QLatin1String(name)), "x");
}

SheetsFixture::~SheetsFixture()
{
    window.reset();
    app.reset();
}

AppModel& SheetsFixture::openWindow()
{
    app = model(temp.url(QStringLiteral("files")));
    settle(*app);
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    window->show();
    return *app;
}

void SheetsFixture::select(AppModel& model, const QStringList& names)
{
    PaneModel* pane = model.activePane();
    EXPECT_TRUE(waitFor([&] { return pane->entries().size() >= size_t(names.size()) && !pane->isLoading(); }));
    QSet<QString> ids;
    for (const FileEntry& entry : pane->entries())
        if (names.contains(entry.name))
            ids.insert(entry.id());
    pane->setSelection(ids);
}

} // namespace dozi::test
