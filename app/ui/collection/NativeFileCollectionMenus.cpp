#include "ui/collection/NativeFileCollectionCoordinator.h"

#include "common/FileUrl.h"
#include "platform/ApplicationLauncher.h"
#include "platform/MimeAppsIndex.h"
#include "platform/TrashLocations.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "ui/collection/CommandBox.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/SymbolImages.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

#include <algorithm>

namespace dozi {

namespace {

using Kind = FileCommand::Kind;

bool isZip(const QUrl& url)
{
    const QString name = urlName(url);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && name.mid(dot + 1).compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
}

// The entry's icon by theme name or file, at 16 × 16; a generic application icon otherwise.
QIcon applicationIcon(const DesktopEntry& entry)
{
    QIcon icon;
    if (entry.icon.startsWith(QLatin1Char('/')))
        icon = QIcon(entry.icon);
    else if (!entry.icon.isEmpty())
        icon = QIcon::fromTheme(entry.icon);
    if (icon.isNull())
        icon = SymbolImages::themeIcon(QStringLiteral("application-x-executable"));
    const QPixmap picture = icon.pixmap(16, 16);
    return picture.isNull() ? QIcon() : QIcon(picture);
}

} // namespace

void NativeFileCollection::Coordinator::add(const QString& title, const FileCommand& fileCommand, QMenu* into)
{
    QAction* item = into->addAction(title);
    new CommandBox(fileCommand, item);
    QPointer<QObject> alive = context_.get();
    QObject::connect(item, &QAction::triggered, context_.get(), [this, alive, item] {
        if (alive)
            menuAction(item);
    });
}

void NativeFileCollection::Coordinator::menuAction(QAction* item)
{
    if (const CommandBox* box = CommandBox::of(item))
        command(box->command);
}

std::unique_ptr<QMenu> NativeFileCollection::Coordinator::menu()
{
    PaneModel* pane = parent.pane;
    return menu(pane ? pane->selectedEntries() : std::vector<FileEntry>());
}

std::unique_ptr<QMenu> NativeFileCollection::Coordinator::menu(const std::vector<FileEntry>& selected)
{
    auto built = std::make_unique<QMenu>();
    built->setAccessibleName(QStringLiteral("File actions"));
    QMenu* into = built.get();
    const auto addKind = [&](const QString& title, Kind kind) { add(title, FileCommand::make(kind), into); };
    if (selected.empty()) {
        addKind(QStringLiteral("New Folder…"), Kind::newFolder);
        addKind(QStringLiteral("Paste"), Kind::paste);
        return built;
    }
    const size_t count = selected.size();
    const FileEntry& only = selected.front();
    const bool oneFolder = count == 1 && only.isNavigable();
    addKind(QStringLiteral("Open"), Kind::open);
    if (count == 1)
        addOpenWith(into, only);
    addKind(QStringLiteral("Preview"), Kind::preview);
    addKind(QStringLiteral("Get Info"), Kind::info);
    addKind(QStringLiteral("Open in Terminal"), Kind::terminal);
    addKind(QStringLiteral("Open in Editor"), Kind::editor);
    into->addSeparator();
    addKind(count == 1 ? QStringLiteral("Rename…") : QStringLiteral("Rename %1 Items…").arg(count), Kind::rename);
    addKind(QStringLiteral("Copy"), Kind::copy);
    addKind(QStringLiteral("Cut"), Kind::cut);
    addKind(QStringLiteral("Duplicate"), Kind::duplicate);
    addKind(QStringLiteral("Make Link"), Kind::alias);
    addKind(QStringLiteral("Compress to ZIP"), Kind::compress);
    if (count == 1 && isZip(only.url()))
        addKind(QStringLiteral("Extract ZIP"), Kind::extract);
    addKind(QStringLiteral("Tags…"), Kind::tags);
    addKind(QStringLiteral("Share…"), Kind::share);
    if (oneFolder) {
        addKind(QStringLiteral("Folder Appearance…"), Kind::appearance);
        addKind(QStringLiteral("Add to Favourites"), Kind::favourite);
    }
    // Items in the Trash are not offered to it again.
    const bool inTrash = std::all_of(selected.begin(), selected.end(), [](const FileEntry& entry) {
        return TrashLocations::isInTrash(pathBytes(entry.url()));
    });
    if (!inTrash) {
        into->addSeparator();
        addKind(QStringLiteral("Move to Trash"), Kind::trash);
    }
    return built;
}

void NativeFileCollection::Coordinator::addOpenWith(QMenu* into, const FileEntry& only)
{
    auto* submenu = new QMenu(QStringLiteral("Open With"), into);
    submenu->setAccessibleName(submenu->title());
    const std::shared_ptr<MimeAppsIndex> index = applications ? applications : MimeAppsIndex::shared();
    QPointer<QObject> alive = context_.get();
    for (const DesktopEntry& application : index->applications(only.url(), only.isDirectory && !only.isPackage)) {
        // The application's own name: a desktop-file id reads like "org.example.Editor".
        QAction* item = submenu->addAction(
            applicationIcon(application), mnemonicFree(application.name.isEmpty() ? application.id : application.name));
        item->setData(QVariant::fromValue(application));
        QObject::connect(item, &QAction::triggered, context_.get(), [this, alive, item] {
            if (alive)
                openWith(item);
        });
    }
    into->addMenu(submenu);
}

void NativeFileCollection::Coordinator::openWith(QAction* item)
{
    if (!item || item->data().metaType() != QMetaType::fromType<DesktopEntry>())
        return;
    const DesktopEntry application = item->data().value<DesktopEntry>();
    PaneModel* pane = parent.pane;
    if (!pane)
        return;
    QList<QUrl> urls;
    for (const FileEntry& selected : pane->selectedEntries())
        urls.append(selected.url());
    // Started here on the main thread: its failure reaches the model at once.
    const Status started = ApplicationLauncher::launch(application, urls);
    if (!started.ok() && parent.app)
        parent.app->setErrorMessage(started.error().text());
}

} // namespace dozi
