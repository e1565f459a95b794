#include "ui/collection/NativeFileCollectionCoordinator.h"

#include "common/FileUrl.h"
#include "presentation/FolderAppearanceStore.h"
#include "state/AppModel.h"
#include "state/PaneModel.h"
#include "ui/collection/CollectionFocusContinuity.h"

#include <QMenu>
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

    EntryList shown;
    QString token = QStringLiteral("pane");
    bool overrideChanged = false;
    if (parent.overrideEntries) {
        shown = *parent.overrideEntries;
        token = QStringLiteral("override");
        std::vector<QString> ids;
        ids.reserve(shown.size());
        for (const FileEntry& entry : shown)
            ids.push_back(entry.id());
        overrideChanged = ids != overrideIDs;
        overrideIDs = std::move(ids);
    } else {
        overrideChanged = !overrideIDs.empty();
        overrideIDs.clear();
        if (pane)
            shown = pane->displayedEntries();
    }
    const FolderViewPreferences preferences = pane ? pane->preferences() : FolderViewPreferences();
    const qint64 appearanceRevision = parent.appearances ? parent.appearances->revision() : 0;
    const QString newSignature = (pane ? pane->id().toString(QUuid::WithoutBraces).toUpper() : QString())
        + QLatin1Char('|') + QString::number(pane ? pane->displayRevision() : 0) + QLatin1Char('|') + token
        + QStringLiteral("|appearance:") + QString::number(appearanceRevision) + QStringLiteral("|group:")
        + QString::fromLatin1(EnumNames<FileGrouping>::names[size_t(preferences.grouping)]);
    const BrowserViewMode newMode = parent.mode.value_or(preferences.view);
    const double newIconSize = parent.iconSizeOverride.value_or(preferences.iconSize);

    const bool reload = newSignature != signature || overrideChanged || newMode != mode || newIconSize != iconSize;
    if (reload) {
        entries = std::move(shown);
        const FileGrouping grouping = parent.overrideEntries || newMode == BrowserViewMode::columns
                                          ? FileGrouping::none
                                          : preferences.grouping;
        sections = FileDisplaySection::make(entries, grouping, now(), zone);
        pathsByID.clear();
        pathsByID.reserve(qsizetype(entries.size()));
        int flat = 0;
        for (const FileDisplaySection& section : sections) {
            for (const uint32_t item : section.items) {
                pathsByID.insert(entries[item].id(), flat);
                ++flat;
            }
        }
        foldedValid_ = false;
        foldedNames();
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
    view->setAccessibleName(QStringLiteral("Files in ") + (pane ? urlName(pane->location()) : QString()));
    CollectionFocusContinuity::shared().registerCollection(view);
}

void NativeFileCollection::Coordinator::syncSelectionToView()
{
    DoziCollectionView* view = collection;
    PaneModel* pane = parent.pane;
    if (!view || !pane)
        return;
    CollectionSelection wanted;
    wanted.resize(view->collectionLayout().totalItems());
    for (const QString& id : pane->selection()) {
        const auto found = pathsByID.constFind(id);
        if (found != pathsByID.constEnd())
            wanted.set(*found, true);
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
    const auto found = pathsByID.constFind(id);
    if (found == pathsByID.constEnd())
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
        QSet<QString> ids;
        const std::vector<int> selected = view->selection().indices();
        ids.reserve(qsizetype(selected.size()));
        const CollectionLayout& layout = view->collectionLayout();
        for (const int flat : selected) {
            if (const FileEntry* found = entry(layout.pathOf(flat)))
                ids.insert(found->id());
        }
        pane->setSelection(ids);
        if (parent.onSelect) {
            const std::vector<FileEntry> chosen = pane->selectedEntries();
            parent.onSelect(chosen.empty() ? std::nullopt : std::optional<FileEntry>(chosen.front()));
        }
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
    bool ascii = true;
    for (const QChar c : name) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return name.toLower();
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            kept.append(c);
    }
    return kept.toCaseFolded();
}

const std::vector<QString>& NativeFileCollection::Coordinator::foldedNames()
{
    if (!foldedValid_) {
        folded_.clear();
        folded_.reserve(entries.size());
        for (const FileEntry& shownEntry : entries)
            folded_.push_back(folded(shownEntry.name));
        foldedValid_ = true;
    }
    return folded_;
}

void NativeFileCollection::Coordinator::typeAhead(const QString& prefix)
{
    DoziCollectionView* view = collection;
    if (!view)
        return;
    const QString wanted = folded(prefix);
    const std::vector<QString>& names = foldedNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names[i].startsWith(wanted))
            continue;
        const auto found = pathsByID.constFind(entries[i].id());
        if (found == pathsByID.constEnd())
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
            parent.app->plan(OperationKind::rename, {renamed.url()}, std::nullopt, newName, {}, false);
        });
    });
}

} // namespace dozi
