#include "presentation/FolderAppearanceStore.h"

#include "common/FileUrl.h"
#include "common/FutureContinuation.h"
#include "common/JsonRecord.h"
#include "storage/SQLiteStore.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace dozi {

namespace {

// The record as a map; nothing when it does not decode.
std::optional<FolderAppearanceMap> decodeMap(const QByteArray& bytes)
{
    Result<QJsonValue> document = decodeDocument(bytes);
    if (!document.ok() || !document->isObject())
        return std::nullopt;
    const QJsonObject object = document->toObject();
    FolderAppearanceMap map;
    for (auto member = object.begin(); member != object.end(); ++member) {
        Result<FolderAppearance> appearance = FolderAppearance::fromJson(member.value());
        if (!appearance.ok())
            return std::nullopt;
        map.insert(member.key(), *appearance);
    }
    return map;
}

QJsonObject encodeMap(const FolderAppearanceMap& map)
{
    QJsonObject object;
    for (auto entry = map.begin(); entry != map.end(); ++entry)
        object.insert(entry.key(), entry.value().toJson());
    return object;
}

} // namespace

const QString FolderAppearanceStore::recordKey = QStringLiteral("folder.appearances");

FolderAppearanceStore& FolderAppearanceStore::shared()
{
    // Lives for the whole process; the saves still queued when the application quits are
    // waited for.
    static FolderAppearanceStore* store = [] {
        auto* made = new FolderAppearanceStore;
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] { made->worker_.waitForDone(); });
        return made;
    }();
    return *store;
}

FolderAppearanceStore::FolderAppearanceStore(QObject* parent) : QObject(parent) { worker_.setMaxThreadCount(1); }

FolderAppearanceStore::~FolderAppearanceStore() { worker_.waitForDone(); }

template <typename F>
auto FolderAppearanceStore::onWorker(F work) -> QFuture<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    // One thread: the calls run one at a time, in the order they were asked for.
    worker_.start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<T>)
            work();
        else
            promise->addResult(work());
        promise->finish();
    });
    return future;
}

QString FolderAppearanceStore::folderKey(const QUrl& folder)
{
    QString path = urlPath(folder);
    // Most URLs come standardised already; only the others take the round trip.
    return isStandardPath(path) ? path : urlPath(standardized(folder));
}

bool FolderAppearanceStore::isStandardPath(QStringView path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    // Every component is non-empty and neither "." nor "..".
    qsizetype start = 1;
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != QLatin1Char('/'))
            continue;
        const qsizetype length = i - start;
        if (length == 0)
            return false;
        if (length <= 2 && path[start] == QLatin1Char('.') && (length == 1 || path[start + 1] == QLatin1Char('.')))
            return false;
        start = i + 1;
    }
    return true;
}

void FolderAppearanceStore::configure(std::shared_ptr<SQLiteStore> store)
{
    if (store_ || !store)
        return;
    store_ = std::move(store);
    QFuture<Loaded> load = onWorker([store = store_]() -> Loaded {
        Result<std::optional<QByteArray>> bytes = store->loadBytes(recordKey);
        if (!bytes.ok())
            return Loaded{std::nullopt, true};
        if (!bytes->has_value())
            return Loaded{};
        std::optional<FolderAppearanceMap> map = decodeMap(**bytes);
        return Loaded{map, !map};
    });
    continueOn(this, load, [this](const QFuture<Loaded>& done) {
        applyLoad(done.resultCount() > 0 ? done.result() : Loaded{std::nullopt, true});
    });
}

void FolderAppearanceStore::applyLoad(const Loaded& loaded)
{
    loadEnded_ = true;
    if (loaded.failed) {
        // The stored record could not be read: early changes stay in memory, and saving them
        // now would write over the stored appearances without them.
        changedBeforeLoad_.clear();
        return;
    }
    if (loaded.map) {
        FolderAppearanceMap combined = *loaded.map;
        for (auto change = changedBeforeLoad_.begin(); change != changedBeforeLoad_.end(); ++change) {
            if (change.value())
                combined.insert(change.key(), *change.value());
            else
                combined.remove(change.key());
        }
        appearances_ = std::move(combined);
        Q_EMIT appearancesChanged();
        raiseRevision();
    }
    if (!changedBeforeLoad_.isEmpty())
        save();
    changedBeforeLoad_.clear();
}

void FolderAppearanceStore::set(const std::optional<FolderAppearance>& appearance, const QUrl& folder)
{
    const QString key = folderKey(folder);
    if (appearance)
        appearances_.insert(key, *appearance);
    else
        appearances_.remove(key);
    Q_EMIT appearancesChanged();
    raiseRevision();
    if (!loadEnded_) {
        // Saved with the loaded map once the load has ended; without a record store, kept in
        // memory only until one is attached.
        changedBeforeLoad_.insert(key, appearance);
        return;
    }
    save();
}

void FolderAppearanceStore::save()
{
    if (!store_)
        return;
    const QJsonObject map = encodeMap(appearances_);
    // A failed save is ignored: the map stays in memory and the next save writes it whole.
    onWorker([store = store_, map] {
        Result<QByteArray> json = SQLiteStore::writeJson(map);
        if (json.ok())
            (void)store->saveBytes(*json, recordKey);
    });
}

void FolderAppearanceStore::raiseRevision()
{
    ++revision_;
    Q_EMIT revisionChanged();
    Q_EMIT changed();
}

FolderAppearance FolderAppearanceStore::appearance(const QUrl& folder) const
{
    // Runs for every folder icon drawn: one path, one classification of its last component and
    // one lookup.
    const QString key = folderKey(folder);
    const QStringView name = QStringView(key).mid(key.lastIndexOf(QLatin1Char('/')) + 1);
    FolderAppearance standard = FolderAppearance::standardForName(name);
    if (appearances_.isEmpty())
        return standard;
    const auto stored = appearances_.constFind(key);
    if (stored == appearances_.constEnd())
        return standard;
    FolderAppearance result = *stored;
    result.defaultSymbol = standard.defaultSymbol;
    return result;
}

QFuture<void> FolderAppearanceStore::idle()
{
    return onWorker([] {});
}

} // namespace dozi
