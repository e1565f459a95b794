#include "ui/collection/NativeFileCollectionCoordinator.h"

#include "common/FileUrl.h"
#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "state/services/DetachedWork.h"
#include "state/services/MainThread.h"

#include <QMimeData>

#include <sys/stat.h>

namespace dozi {

namespace {

bool sameFolder(const QUrl& a, const QUrl& b) { return pathBytes(standardized(a)) == pathBytes(standardized(b)); }

// Every dropped item already lies in the destination: moving it there asks for nothing.
bool allAlreadyIn(const QList<QUrl>& urls, const QUrl& destination)
{
    for (const QUrl& url : urls)
        if (!sameFolder(parentUrl(standardized(url)), destination))
            return false;
    return !urls.isEmpty();
}

// The destination is a dropped item or lies inside one: no copy or move can put a folder
// into itself.
bool destinationInsideSource(const QList<QUrl>& urls, const QUrl& destination)
{
    const QByteArray target = pathBytes(standardized(destination));
    for (const QUrl& url : urls) {
        const QByteArray source = pathBytes(standardized(url));
        if (target == source || source == "/" || target.startsWith(source + '/'))
            return true;
    }
    return false;
}

} // namespace

QList<QUrl> NativeFileCollection::Coordinator::droppedFiles(const QMimeData* data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url);
    return files;
}

std::optional<quint64> NativeFileCollection::Coordinator::deviceOf(const QUrl& url)
{
    struct stat status {};
    if (lstat(pathBytes(url).constData(), &status) != 0)
        return std::nullopt;
    return quint64(status.st_dev);
}

std::optional<QUrl> NativeFileCollection::Coordinator::pasteboardWriterForItemAt(IndexPath at)
{
    const FileEntry* found = entry(at);
    return found ? std::optional<QUrl>(found->url()) : std::nullopt;
}

std::pair<QUrl, bool> NativeFileCollection::Coordinator::dropDestination(const std::optional<IndexPath>& at) const
{
    if (at) {
        if (const FileEntry* found = entry(*at); found && found->isNavigable())
            return {found->url(), true};
    }
    return {parent.pane ? parent.pane->location() : QUrl(), false};
}

bool NativeFileCollection::Coordinator::dropIsCopy(const QMimeData* data, const QUrl& destination) const
{
    const QList<QUrl> files = droppedFiles(data);
    // Asked whatever the keys: they may be let go before the drop.
    const std::optional<std::optional<quint64>> from =
        files.isEmpty() ? std::nullopt : knownVolume(files.first());
    const std::optional<std::optional<quint64>> to = files.isEmpty() ? std::nullopt : knownVolume(destination);
    // Ctrl copies (with Shift too) and Shift moves, as the desktop's other file managers do.
    const Qt::KeyboardModifiers held = modifiers ? modifiers() : Qt::NoModifier;
    if (held & Qt::ControlModifier)
        return true;
    if (held & Qt::ShiftModifier)
        return false;
    if (files.isEmpty())
        return true;
    // A volume that has not answered yet (a mount may have stopped answering): a copy loses
    // nothing. Unreadable on both sides counts as the same volume.
    if (!from || !to)
        return true;
    return *from != *to;
}

void NativeFileCollection::Coordinator::dragEntered() { dragVolumes_ = std::make_shared<DragVolumes>(); }

bool NativeFileCollection::Coordinator::volumesPending() const
{
    return dragVolumes_->asked.size() != dragVolumes_->answered.size();
}

std::optional<std::optional<quint64>> NativeFileCollection::Coordinator::knownVolume(const QUrl& url) const
{
    const QByteArray path = pathBytes(url);
    const std::shared_ptr<DragVolumes> volumes = dragVolumes_;
    if (const auto found = volumes->answered.constFind(path); found != volumes->answered.cend())
        return *found;
    if (!volumes->asked.contains(path)) {
        volumes->asked.insert(path);
        whenFinished(runDetached([lookUp = volumeOf, url] { return lookUp(url); }), context_.get(),
                     [volumes, path](const std::optional<quint64>& volume) { volumes->answered.insert(path, volume); });
    }
    return std::nullopt;
}

Qt::DropAction NativeFileCollection::Coordinator::validateDrop(const QMimeData* data,
                                                                std::optional<IndexPath>& proposedPath,
                                                                CollectionDropOperation& operation)
{
    const QList<QUrl> files = droppedFiles(data);
    if (files.isEmpty() || !parent.pane)
        return Qt::IgnoreAction;
    const auto [destination, onItem] = dropDestination(proposedPath);
    operation = onItem ? CollectionDropOperation::on : CollectionDropOperation::before;
    if (destinationInsideSource(files, destination))
        return Qt::IgnoreAction;
    if (dropIsCopy(data, destination))
        return Qt::CopyAction;
    return allAlreadyIn(files, destination) ? Qt::IgnoreAction : Qt::MoveAction;
}

bool NativeFileCollection::Coordinator::acceptDrop(const QMimeData* data, std::optional<IndexPath> at,
                                                   CollectionDropOperation operation)
{
    const QList<QUrl> files = droppedFiles(data);
    if (files.isEmpty() || !parent.pane || !parent.app)
        return false;
    const auto [destination, onItem] =
        dropDestination(operation == CollectionDropOperation::on ? at : std::optional<IndexPath>());
    (void)onItem;
    if (destinationInsideSource(files, destination))
        return false;
    const bool copy = dropIsCopy(data, destination);
    if (!copy && allAlreadyIn(files, destination))
        return false;
    parent.app->activate(parent.pane);
    parent.app->plan(copy ? OperationKind::copy : OperationKind::move, files, destination, std::nullopt, {}, false);
    return true;
}

} // namespace dozi
