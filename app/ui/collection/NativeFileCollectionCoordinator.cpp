#include "ui/collection/NativeFileCollectionCoordinator.h"

#include "common/FileUrl.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/window/AppModel.h"
#include "state/services/ReleaseInBackground.h"
#include "state/window/PaneModel.h"
#include "ui/collection/CollectionFocusContinuity.h"
#include "ui/kit/DisplayNames.h"

#include <QMenu>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>

namespace dozi {

NativeFileCollection::Coordinator::Coordinator(const Value& value, NativeFileCollection*) : parent(value)
{
    observePane(value.pane);
}

NativeFileCollection::Coordinator::~Coordinator() = default;

void NativeFileCollection::Coordinator::observePane(PaneModel* pane)
{
    if (pane == observedPane_ && !observers.empty())
        return;
    observers.clear();
    observedPane_ = pane;
    if (!pane)
        return;
    // Only this pane's announcements reach this collection.
    observers.push_back(std::make_unique<FileCollectionObservation>(
        QObject::connect(pane, &PaneModel::focusRequested, context_.get(), [this] {
            if (collection)
                collection->setFocus(Qt::OtherFocusReason);
        })));
    observers.push_back(std::make_unique<FileCollectionObservation>(
        QObject::connect(pane, &PaneModel::renameRequested, context_.get(), [this] { beginInlineRename(); })));
}

void NativeFileCollection::Coordinator::installHandlers(DoziCollectionView* view)
{
    QPointer<QObject> alive = context_.get();
    view->canRestoreKeyboardFocus = [this, alive] {
        if (!alive)
            return false;
        AppModel* app = parent.app;
        if (!app)
            return false;
        PaneModel* focused = app->columnPane() ? app->columnPane() : app->activePane();
        return focused && focused == parent.pane;
    };
    view->onActivate = [this, alive] {
        if (alive && parent.app && parent.pane)
            parent.app->activate(parent.pane);
    };
    view->onCommand = [this, alive](const FileCommand& fileCommand) {
        if (alive)
            command(fileCommand);
    };
    view->onOpen = [this, alive] {
        if (alive)
            command(FileCommand::make(FileCommand::Kind::open));
    };
    view->canSwitchPane = [this, alive] {
        AppModel* app = alive ? parent.app.data() : nullptr;
        if (!app)
            return false;
        const int index = app->tabIndex();
        return index >= 0 && size_t(index) < app->tabs().size() && app->tabs()[size_t(index)].second;
    };
    view->onTypeAhead = [this, alive](const QString& prefix) {
        if (alive)
            typeAhead(prefix);
    };
    view->contextMenuProvider = [this, alive] { return alive ? menu() : std::make_unique<QMenu>(); };
}

// Update ------------------------------------------------------------------------------------

void NativeFileCollection::Coordinator::update(const Value& value)
{
    parent = value;
    PaneModel* pane = parent.pane;
    observePane(pane);

    std::optional<EntryList> shown;
    QString token = QStringLiteral("pane");
    bool overrideChanged = false;
    if (parent.overrideEntries) {
        shown = *parent.overrideEntries;
        token = QStringLiteral("override");
        std::vector<QString> ids;
        ids.reserve(shown->size());
        for (const FileEntry& entry : *shown)
            ids.push_back(entry.id());
        overrideChanged = ids != overrideIDs;
        overrideIDs = std::move(ids);
    } else {
        overrideChanged = !overrideIDs.empty();
        overrideIDs.clear();
    }
    const FolderViewPreferences preferences = pane ? pane->preferences() : FolderViewPreferences();
    const qint64 appearanceRevision = parent.appearances ? parent.appearances->revision() : 0;
    const QString newSignature = (pane ? pane->id().toString(QUuid::WithoutBraces).toUpper() : QString())
        + QLatin1Char('|') + QString::number(pane ? pane->displayRevision() : 0) + QLatin1Char('|') + token
        + QStringLiteral("|appearance:") + QString::number(appearanceRevision) + QStringLiteral("|group:")
        + QString::fromLatin1(EnumNames<FileGrouping>::names[size_t(preferences.grouping)]);
    const BrowserViewMode newMode = parent.mode.value_or(preferences.view);
    const double newIconSize = parent.iconSizeOverride.value_or(preferences.iconSize);
    const FileGrouping newGrouping =
        parent.overrideEntries || newMode == BrowserViewMode::columns ? FileGrouping::none : preferences.grouping;

    const bool reload = newSignature != signature || overrideChanged || newMode != mode || newIconSize != iconSize;
    if (reload) {
        // A new mode or icon size alone keeps the entries: only their sections may change.
        const bool sameEntries = newSignature == signature && !overrideChanged && reloads > 0;
        if (!sameEntries) {
            if (!shown && pane)
                shown = pane->displayedEntries();
            // The list shown before may be the last holder of a replaced folder listing.
            std::shared_ptr<const FolderEntries> previous = entries.source();
            entries = shown ? std::move(*shown) : EntryList();
            releaseInBackground(std::move(previous));
            entriesPane = parent.overrideEntries ? nullptr : pane;
            entriesRevision = pane ? pane->displayRevision() : 0;
        }
        std::vector<FileDisplaySection> made = FileDisplaySection::make(entries, newGrouping, now(), zone);
        const bool sameSections = sameEntries && made == sections;
        sections = std::move(made);
        if (!sameSections)
            mapPaths();
        if (!sameEntries) {
            startFolding();
        }
        ++reloads;
    }
    mode = newMode;
    iconSize = newIconSize;
    signature = newSignature;

    DoziCollectionView* view = collection;
    if (!view)
        return;
    if (reload)
        view->reloadData();
    syncSelectionToView();
    const QString folder = pane ? folderDisplayName(pane->location()) : QString();
    view->setAccessibleName(parent.listName ? *parent.listName : QStringLiteral("Files in ") + folder);
    CollectionFocusContinuity::shared().registerCollection(view);
}

void NativeFileCollection::Coordinator::mapPaths()
{
    pathsByID_.reset();
    flatIsEntryOrder = true;
    uint32_t flat = 0;
    for (const FileDisplaySection& section : sections) {
        for (const uint32_t item : section.items) {
            flatIsEntryOrder = flatIsEntryOrder && item == flat;
            ++flat;
        }
    }
    flatIsEntryOrder = flatIsEntryOrder && size_t(flat) == entries.size();
}

const QHash<QString, int>& NativeFileCollection::Coordinator::pathsByID() const
{
    if (!pathsByID_) {
        pathsByID_.emplace();
        pathsByID_->reserve(qsizetype(entries.size()));
        int flat = 0;
        for (const FileDisplaySection& section : sections)
            for (const uint32_t item : section.items)
                pathsByID_->insert(entries[item].id(), flat++);
    }
    return *pathsByID_;
}

bool NativeFileCollection::Coordinator::sharesPaneOrder(const PaneModel* pane) const
{
    return pane && entriesPane == pane && entriesRevision == pane->displayRevision();
}

PositionSet NativeFileCollection::Coordinator::flatOf(const PositionSet& shown) const
{
    if (flatIsEntryOrder)
        return shown;
    PositionSet flat(shown.size());
    int at = 0;
    for (const FileDisplaySection& section : sections) {
        for (const uint32_t item : section.items)
            flat.set(at++, shown.contains(int(item)));
    }
    return flat;
}

PositionSet NativeFileCollection::Coordinator::shownOf(const PositionSet& flat) const
{
    if (flatIsEntryOrder)
        return flat;
    PositionSet shown(int(entries.size()));
    std::vector<uint32_t> itemOfFlat;
    itemOfFlat.reserve(entries.size());
    for (const FileDisplaySection& section : sections)
        itemOfFlat.insert(itemOfFlat.end(), section.items.begin(), section.items.end());
    flat.forEach([&](int at) {
        if (size_t(at) < itemOfFlat.size())
            shown.set(int(itemOfFlat[size_t(at)]), true);
    });
    return shown;
}

void NativeFileCollection::Coordinator::syncSelectionToView()
{
    DoziCollectionView* view = collection;
    PaneModel* pane = parent.pane;
    if (!view || !pane)
        return;
    CollectionSelection wanted;
    const PositionSet* shown = sharesPaneOrder(pane) ? pane->displayedSelection() : nullptr;
    if (shown && shown->size() == view->collectionLayout().totalItems()) {
        // Given as positions of this same order: the bits as they are, whatever their number.
        static_cast<PositionSet&>(wanted) = flatOf(*shown);
    } else if (selectionFromIDs && selectionFromIDs->pane == pane
               && selectionFromIDs->selectionRevision == pane->selectionRevision()
               && selectionFromIDs->reloads == reloads
               && selectionFromIDs->selection.size() == view->collectionLayout().totalItems()) {
        wanted = selectionFromIDs->selection;
    } else {
        wanted.resize(view->collectionLayout().totalItems());
        const QSet<QString>& ids = pane->selection();
        for (const QString& id : ids) {
            const auto found = pathsByID().constFind(id);
            if (found != pathsByID().constEnd())
                wanted.set(*found, true);
        }
        selectionFromIDs = SelectionFromIDs{pane, pane->selectionRevision(), reloads, wanted};
    }
    if (wanted == view->selection())
        return;
    wanted.anchor = view->selection().anchor;
    wanted.current = view->selection().current;
    if (wanted.current >= 0 && !wanted.contains(wanted.current))
        wanted.current = wanted.first();
    syncing = true;
    view->setSelection(std::move(wanted));
    syncing = false;
}

// Lookups ------------------------------------------------------------------------------------

int NativeFileCollection::Coordinator::numberOfItems(int section) const
{
    return section >= 0 && size_t(section) < sections.size() ? int(sections[size_t(section)].items.size()) : 0;
}

bool NativeFileCollection::Coordinator::sectionHasHeader(int section) const
{
    return section >= 0 && size_t(section) < sections.size() && !sections[size_t(section)].title.isEmpty();
}

const FileEntry* NativeFileCollection::Coordinator::entry(IndexPath at) const
{
    if (at.section < 0 || size_t(at.section) >= sections.size())
        return nullptr;
    const auto& items = sections[size_t(at.section)].items;
    if (at.item < 0 || size_t(at.item) >= items.size())
        return nullptr;
    return &entries[items[size_t(at.item)]];
}

int NativeFileCollection::Coordinator::flatOfPath(IndexPath at) const
{
    int flat = 0;
    for (int s = 0; s < at.section; ++s)
        flat += int(sections[size_t(s)].items.size());
    return flat + at.item;
}

std::optional<IndexPath> NativeFileCollection::Coordinator::path(const QString& id) const
{
    const auto found = pathsByID().constFind(id);
    if (found == pathsByID().constEnd())
        return std::nullopt;
    int flat = *found;
    for (int s = 0; s < int(sections.size()); ++s) {
        const int count = int(sections[size_t(s)].items.size());
        if (flat < count)
            return IndexPath{s, flat};
        flat -= count;
    }
    return std::nullopt;
}

// Selection and commands ----------------------------------------------------------------------

void NativeFileCollection::Coordinator::selectionChanged()
{
    DoziCollectionView* view = collection;
    if (syncing || !view)
        return;
    PaneModel* pane = parent.pane;
    if (parent.app && pane)
        parent.app->activate(pane);
    if (pane) {
        if (sharesPaneOrder(pane) && view->selection().size() == int(entries.size())) {
            // The view shows the pane's display order: the selection passes as it is, in one step.
            pane->selectDisplayed(shownOf(view->selection()));
        } else {
            QSet<QString> ids;
            const CollectionLayout& layout = view->collectionLayout();
            view->selection().forEach([&](int flat) {
                if (const FileEntry* found = entry(layout.pathOf(flat)))
                    ids.insert(found->id());
            });
            pane->setSelection(ids);
        }
        if (parent.onSelect)
            parent.onSelect(pane->firstSelectedEntry());
    }
    if (collection)
        collection->focusForFileInteraction();
}

void NativeFileCollection::Coordinator::command(const FileCommand& fileCommand)
{
    DoziCollectionView* view = collection;
    if (fileCommand.kind == FileCommand::Kind::open && view) {
        QWidget* window = view->window();
        if (window && window != view && window->focusWidget() == view)
            CollectionFocusContinuity::shared().preserve(view, window);
    }
    if (parent.app && parent.pane)
        parent.app->activate(parent.pane);
    if (parent.onCommand)
        parent.onCommand(fileCommand);
    else if (parent.app)
        parent.app->perform(fileCommand);
}

QString NativeFileCollection::Coordinator::folded(const QString& name)
{
    QString into;
    appendFolded(into, name);
    return into;
}

void NativeFileCollection::Coordinator::appendFolded(QString& into, const QString& name)
{
    const qsizetype at = into.size();
    into.resize(at + name.size());
    char16_t* out = reinterpret_cast<char16_t*>(into.data()) + at;
    bool ascii = true;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        *out++ = u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
    }
    if (ascii)
        return;
    into.truncate(at);
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            kept.append(c);
    }
    into.append(kept.toCaseFolded());
}

NativeFileCollection::Coordinator::FoldedNames NativeFileCollection::Coordinator::foldAll(const EntryList& shown)
{
    FoldedNames names;
    qsizetype length = 0;
    for (const FileEntry& shownEntry : shown)
        length += shownEntry.name.size();
    names.text.reserve(length + length / 8);
    names.starts.reserve(shown.size() + 1);
    for (const FileEntry& shownEntry : shown) {
        names.starts.push_back(names.text.size());
        appendFolded(names.text, shownEntry.name);
    }
    names.starts.push_back(names.text.size());
    return names;
}

void NativeFileCollection::Coordinator::startFolding()
{
    // Off the main thread: reading every name of a large folder is slow in memory, and only
    // the first typed key needs the result. The task holds its own share of the entries.
    folding_ = QtConcurrent::run([shown = entries] { return std::make_shared<const FoldedNames>(foldAll(shown)); });
    folded_.reset();
}

const NativeFileCollection::Coordinator::FoldedNames& NativeFileCollection::Coordinator::foldedNames()
{
    if (!folded_)
        folded_ = folding_.isValid() ? folding_.result() : std::make_shared<const FoldedNames>(foldAll(entries));
    return *folded_;
}

void NativeFileCollection::Coordinator::typeAhead(const QString& prefix)
{
    DoziCollectionView* view = collection;
    if (!view)
        return;
    const QString wanted = folded(prefix);
    const FoldedNames& names = foldedNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names.at(i).startsWith(wanted))
            continue;
        const auto found = pathsByID().constFind(entries[i].id());
        if (found == pathsByID().constEnd())
            return;
        CollectionSelection only;
        only.resize(view->collectionLayout().totalItems());
        only.set(*found, true);
        only.anchor = *found;
        only.current = *found;
        view->setSelection(std::move(only));
        view->scrollToItem(*found);
        selectionChanged();
        return;
    }
}

// Items ----------------------------------------------------------------------------------------

void NativeFileCollection::Coordinator::configureItem(FileCollectionItem& item, IndexPath at)
{
    const FileEntry* shown = entry(at);
    if (!shown)
        return;
    const bool list = mode == BrowserViewMode::list || mode == BrowserViewMode::columns;
    item.configure(*shown, list, iconSize);
    QPointer<QObject> alive = context_.get();
    item.onPress = [this, alive, at] {
        if (alive)
            pressItem(at);
    };
    item.cell.onPress = item.onPress;
}

void NativeFileCollection::Coordinator::pressItem(IndexPath at)
{
    DoziCollectionView* view = collection;
    if (!view || !entry(at))
        return;
    const int flat = flatOfPath(at);
    CollectionSelection only;
    only.resize(view->collectionLayout().totalItems());
    only.set(flat, true);
    only.anchor = flat;
    only.current = flat;
    view->setSelection(std::move(only));
    selectionChanged();
    command(FileCommand::make(FileCommand::Kind::open));
}

void NativeFileCollection::Coordinator::configureHeader(FileSectionHeader& header, int section)
{
    if (section < 0 || size_t(section) >= sections.size())
        return;
    header.configure(sections[size_t(section)].title, entries, sections[size_t(section)].items);
}

// Renaming -------------------------------------------------------------------------------------

void NativeFileCollection::Coordinator::beginInlineRename()
{
    PaneModel* pane = parent.pane;
    DoziCollectionView* view = collection;
    if (!pane || pane->selection().size() != 1)
        return;
    const std::vector<FileEntry> selected = pane->selectedEntries();
    if (selected.size() != 1)
        return;
    const auto at = path(selected.front().id());
    if (!at || !view)
        return;
    view->scrollToItem(flatOfPath(*at));
    QPointer<QObject> alive = context_.get();
    const FileEntry renamed = selected.front();
    // One turn later: the scroll and its layout are done, and the item exists.
    QTimer::singleShot(0, context_.get(), [this, alive, at = *at, renamed] {
        DoziCollectionView* target = collection;
        if (!alive || !target)
            return;
        target->beginRename(at, [this, alive, renamed](const QString& newName) {
            if (!alive || !parent.app)
                return;
            // The field showed each byte that is not UTF-8 as U+FFFD: those left in place keep their byte.
            const Result<QString> name = typedName(urlNameBytes(renamed.url()), newName);
            if (!name.ok()) {
                parent.app->setErrorMessage(name.error().text());
                return;
            }
            parent.app->plan(OperationKind::rename, {renamed.url()}, std::nullopt, *name, {}, false);
        });
    });
}

} // namespace dozi
