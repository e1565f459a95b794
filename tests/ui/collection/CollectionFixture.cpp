#include "CollectionFixture.h"

#include "presentation/FolderAppearanceStore.h"
#include "state/window/PaneModel.h"

#include <QApplication>
#include <QVBoxLayout>

namespace dozi::test {

FileEntry entryNamed(const QString& name, bool folder, std::optional<Date> modified, std::optional<Date> added,
                     qint64 size, FileAvailability availability, bool package)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/data/") + name);
    const FileKind kind = FileKind::classify(QStringView(name), folder, package);
    return FileEntry(QStringLiteral("1:") + name, url, name, folder || package, package, false, size, modified, added,
                     kind, availability, {}, true, false);
}

CollectionFixture::CollectionFixture() = default;

CollectionFixture::~CollectionFixture()
{
    window.reset();
    app.reset();
    QCoreApplication::processEvents();
}

void CollectionFixture::open(const QStringList& names, const QString& folder)
{
    root = temp.file(folder);
    makeDir(root);
    for (const QString& name : names) {
        if (name.endsWith(QLatin1Char('/')))
            makeDir(root + QLatin1Char('/') + name.chopped(1));
        else
            writeFile(root + QLatin1Char('/') + name, name.toUtf8());
    }
    app = model(QUrl::fromLocalFile(root));
    settle(*app);
    ASSERT_TRUE(waitFor([&] { return pane() && pane()->loadedLocation().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return pane()->displayedEntries().size() == size_t(names.size()); }));
    window = std::make_unique<QWidget>();
    window->resize(600, 530);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    field = new QLineEdit(window.get());
    field->setAccessibleName(QStringLiteral("Path"));
    layout->addWidget(field);
    collection = new NativeFileCollection(pane(), app.get(), &FolderAppearanceStore::shared(), window.get());
    layout->addWidget(collection);
    window->show();
    window->activateWindow();
    settleView();
}

void CollectionFixture::settleView()
{
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    collection->updateNow();
    QCoreApplication::processEvents();
}

int CollectionFixture::flatOf(const QString& name) const
{
    for (int flat = 0; flat < view()->collectionLayout().totalItems(); ++flat) {
        if (nameAt(flat) == name)
            return flat;
    }
    return -1;
}

QString CollectionFixture::nameAt(int flat) const
{
    const FileEntry* entry = coordinator().entry(view()->collectionLayout().pathOf(flat));
    return entry ? entry->name : QString();
}

QStringList CollectionFixture::selectedNames() const
{
    QStringList names;
    for (const FileEntry& entry : pane()->selectedEntries())
        names << entry.name;
    names.sort();
    return names;
}

QPoint CollectionFixture::centreOf(const QString& name) const
{
    const int flat = flatOf(name);
    view()->scrollToItem(flat);
    return view()->viewportRect(flat).center();
}

} // namespace dozi::test
