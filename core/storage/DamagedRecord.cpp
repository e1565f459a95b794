#include "storage/DamagedRecord.h"

#include <QDateTime>

namespace dozi::DamagedRecord {

Result<QString> keepAside(StoreTransaction& transaction, const QString& key, const QByteArray& bytes)
{
    const QString base =
        prefix + key + QLatin1Char('@') + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Bounded: past this many records set aside within one second, the store is failing.
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString aside = attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        Result<std::optional<QByteArray>> taken = transaction.load(aside, true);
        if (!taken.ok())
            return taken.error();
        if (taken->has_value())
            continue;
        DOZI_TRY(transaction.save(aside, bytes));
        return aside;
    }
    return Error::persistence(QStringLiteral("The damaged record could not be set aside."));
}

Result<std::optional<QString>> setAside(SQLiteStore& store, const QString& key,
                                        const std::function<bool(const QByteArray&)>& unreadable,
                                        const std::optional<QByteArray>& replacement)
{
    std::optional<QString> aside;
    DOZI_TRY(store.transact([&](StoreTransaction& transaction) -> Status {
        Result<std::optional<QByteArray>> stored = transaction.load(key, true);
        if (!stored.ok())
            return stored.error();
        if (!stored->has_value() || (!(*stored)->isEmpty() && !unreadable(**stored)))
            return {};
        Result<QString> kept = keepAside(transaction, key, **stored);
        if (!kept.ok())
            return kept.error();
        aside = *kept;
        return replacement ? transaction.save(key, *replacement) : transaction.remove(key);
    }));
    return aside;
}

} // namespace dozi::DamagedRecord
