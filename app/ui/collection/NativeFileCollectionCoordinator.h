#pragma once

#include "state/window/EntryList.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/FileCollectionObservation.h"
#include "ui/collection/FileDisplaySection.h"
#include "ui/collection/NativeFileCollection.h"

#include <QDateTime>
#include <QFuture>
#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QMimeData;

namespace dozi {

class MimeAppsIndex;

// The collection's data source and delegate, and the one way from the collection view to
// the window model: a snapshot of the shown entries in sections, each entry's place by its
// id, the selection kept equal in the view and the pane without echoes, commands routed,
// type-ahead, and the pane's focus and rename announcements.
class NativeFileCollection::Coordinator : public CollectionDataSource {
public:
    Coordinator(const Value& parent, NativeFileCollection* host);
    ~Coordinator() override;

    // The host's update: takes the newest value and brings the view up to date.
    void update(const Value& value);

    const FileEntry* entry(IndexPath path) const;
    std::optional<IndexPath> path(const QString& id) const;
    void selectionChanged();
    void command(const FileCommand& command);
    void typeAhead(const QString& prefix);
    void beginInlineRename();
    // The view's handlers, each holding the coordinator weakly.
    void installHandlersFor(DoziCollectionView* view) { installHandlers(view); }

    // The flat display order's names folded for matching: decomposed, marks dropped, case
    // folded, no locale.
    static QString folded(const QString& name);

    // Drag and drop. The URL of the entry at a path; the drop answer for a drag over a path
    // (the operation becomes "on" for a folder item); the drop; and whether it copies.
    std::optional<QUrl> pasteboardWriterForItemAt(IndexPath path) override;
    Qt::DropAction validateDrop(const QMimeData* data, std::optional<IndexPath>& proposedPath,
                                CollectionDropOperation& operation) override;
    bool acceptDrop(const QMimeData* data, std::optional<IndexPath> path, CollectionDropOperation operation) override;
    bool dropIsCopy(const QMimeData* data, const QUrl& destination) const;
    // The file URLs of dropped data, in order; every other URL is left out.
    static QList<QUrl> droppedFiles(const QMimeData* data);
    // The keys held now, and an item's volume (its lstat device; none when unreadable). Volumes
    // are asked off the main thread, once per drag and path: a drag passes over folders of
    // mounts that may not answer.
    std::function<Qt::KeyboardModifiers()> modifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    std::function<std::optional<quint64>(const QUrl&)> volumeOf = &deviceOf;
    static std::optional<quint64> deviceOf(const QUrl& url);
    void dragEntered() override;
    // Whether a volume asked for the drag in progress has not answered yet.
    bool volumesPending() const;

    // Context menus: built afresh from the pane's selection each time.
    std::unique_ptr<QMenu> menu();
    std::unique_ptr<QMenu> menu(const std::vector<FileEntry>& selected);
    void add(const QString& title, const FileCommand& command, QMenu* menu);
    void menuAction(QAction* item);
    void openWith(QAction* item);
    // Where Open With finds the applications for a file.
    std::shared_ptr<MimeAppsIndex> applications;

    // The date sections' day boundaries; the current moment and zone unless a test sets them.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QTimeZone zone = QTimeZone::systemTimeZone();

    // The fields, in order.
    Value parent;
    QPointer<DoziCollectionView> collection;
    EntryList entries;
    std::vector<FileDisplaySection> sections;
    // Id to flat position (the index path follows from the sections), made on the first lookup
    // after a reload: a listing that is redrawn as files arrive is never indexed by id.
    const QHash<QString, int>& pathsByID() const;
    BrowserViewMode mode = BrowserViewMode::grid;
    double iconSize = 120;
    QString signature;
    bool syncing = false;
    std::vector<std::unique_ptr<FileCollectionObservation>> observers;

    // The override ids last applied: compared one by one, since ids may hold any separator.
    std::vector<QString> overrideIDs;
    quint64 reloads = 0;
    // The pane and display revision `entries` were taken from (none for override entries):
    // while they are the pane's current ones, the selection passes as positions, not ids.
    QPointer<PaneModel> entriesPane;
    quint64 entriesRevision = 0;
    // The selection last made from the pane's ids, for the pane, its selection revision and the
    // reload it was made for: a window update that changed neither (a running operation's
    // progress) does not look up every selected id again.
    struct SelectionFromIDs {
        QPointer<PaneModel> pane;
        quint64 selectionRevision = 0;
        quint64 reloads = 0;
        CollectionSelection selection;
    };
    std::optional<SelectionFromIDs> selectionFromIDs;
    // Whether the flat order is `entries`' order (no sections reorder it).
    bool flatIsEntryOrder = true;

    // CollectionDataSource
    int numberOfSections() const override { return int(sections.size()); }
    int numberOfItems(int section) const override;
    bool sectionHasHeader(int section) const override;
    BrowserViewMode layoutMode() const override { return mode; }
    double layoutIconSize() const override { return iconSize; }
    const FileEntry* entryAt(IndexPath path) const override { return entry(path); }
    std::optional<IndexPath> pathFor(const QString& id) const override { return path(id); }
    void configureItem(FileCollectionItem& item, IndexPath path) override;
    void configureHeader(FileSectionHeader& header, int section) override;
    void didSelectItems() override { selectionChanged(); }
    void didDeselectItems() override { selectionChanged(); }
    void pressItem(IndexPath path) override;

private:
    void installHandlers(DoziCollectionView* view);
    // The folder a drop at a path goes into, and whether onto that path's item.
    std::pair<QUrl, bool> dropDestination(const std::optional<IndexPath>& path) const;
    void addOpenWith(QMenu* menu, const FileEntry& entry);
    void observePane(PaneModel* pane);
    void syncSelectionToView();
    // Whether the pane's display positions are `entries`' positions right now.
    bool sharesPaneOrder(const PaneModel* pane) const;
    // The selection from entry positions to flat positions, and back.
    PositionSet flatOf(const PositionSet& shown) const;
    PositionSet shownOf(const PositionSet& flat) const;
    // Forgets pathsByID and notes whether the flat order is the entries' order.
    void mapPaths();
    int flatOfPath(IndexPath path) const;
    // The folded names of `entries`, one after the other in one string (one allocation for
    // the whole folder), and where each starts.
    struct FoldedNames {
        QString text;
        std::vector<qsizetype> starts; // one more than names: the end of the last
        QStringView at(size_t i) const { return QStringView(text).mid(starts[i], starts[i + 1] - starts[i]); }
        size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
    };
    // Folded on a worker at each reload; the first use waits for it.
    const FoldedNames& foldedNames();
    static FoldedNames foldAll(const EntryList& shown);
    void startFolding();
    static void appendFolded(QString& into, const QString& name);

    // The drag's volumes by path: answered (none: unreadable), or asked and not yet answered.
    struct DragVolumes {
        QHash<QByteArray, std::optional<quint64>> answered;
        QSet<QByteArray> asked;
    };
    // Nothing until the volume has answered.
    std::optional<std::optional<quint64>> knownVolume(const QUrl& url) const;
    mutable std::shared_ptr<DragVolumes> dragVolumes_ = std::make_shared<DragVolumes>();
    mutable std::optional<QHash<QString, int>> pathsByID_;

    // Guards queued work and handlers against a coordinator that has gone.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    QPointer<PaneModel> observedPane_;
    QFuture<std::shared_ptr<const FoldedNames>> folding_;
    std::shared_ptr<const FoldedNames> folded_;
};

} // namespace dozi
