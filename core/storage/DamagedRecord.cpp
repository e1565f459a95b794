/*
 * Copies a record's stored bytes to a fresh key and then replaces or removes the original, all in
 * one store transaction, so that either both changes are committed or neither is. setAside loads
 * and judges the record inside that transaction and leaves the copying to keepAside.
 */
#include "storage/DamagedRecord.h"

namespace dozi::DamagedRecord {

Result<QString> keepAside(StoreTransaction& transaction, const QString& key, const QByteArray& bytes)
{
    // The random digits make a taken key all but impossible; a few tries bound the rest.
    for (int attempt = 1; attempt <= 8; ++attempt) {
        const QString aside = SQLiteStore::newAsidePrefix() + key;
        // Empty values are allowed here, so a key holding one counts as taken instead of ending
        // the search with an error.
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
        // Empty bytes are never passed to `unreadable`. Returning here commits a transaction that
        // changed nothing and leaves `aside` without a value.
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
