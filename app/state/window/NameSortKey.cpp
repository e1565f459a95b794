#include "state/window/NameSortKey.h"

#include "listing/AsciiNameKeys.h"
#include "listing/NameSort.h"

#include <QCollator>
#include <QLocale>

#include <memory>

namespace dozi {

namespace {

// The byte keys hold where the name order is English, as in the core's listing sort.
const AsciiNameKeys* asciiKeys()
{
    thread_local const std::unique_ptr<AsciiNameKeys> keys = []() -> std::unique_ptr<AsciiNameKeys> {
        const QCollator& collator = NameSort::collator();
        if (collator.locale().language() != QLocale::English)
            return nullptr;
        return AsciiNameKeys::derive(collator);
    }();
    return keys.get();
}

} // namespace

NameSortKey NameSortKey::make(const QString& name)
{
    NameSortKey key;
    if (const AsciiNameKeys* ascii = asciiKeys()) {
        if (ascii->key(name, key.bytes_)) {
            key.hasBytes_ = true;
            return key;
        }
        key.bytes_.clear();
    }
    key.collated_.emplace(NameSort::collator().sortKey(name));
    return key;
}

std::vector<NameSortKey> NameSortKey::makeAll(const std::vector<FileEntry>& entries)
{
    std::vector<NameSortKey> keys;
    keys.reserve(entries.size());
    for (const FileEntry& entry : entries)
        keys.push_back(make(entry.name));
    return keys;
}

void NameSortKey::completeCollated(const QString& name) const
{
    if (!collated_)
        collated_.emplace(NameSort::collator().sortKey(name));
}

int NameSortKey::compare(const NameSortKey& a, const NameSortKey& b)
{
    if (a.hasBytes_ && b.hasBytes_) {
        const int byBytes = a.bytes_.compare(b.bytes_);
        return byBytes < 0 ? -1 : (byBytes > 0 ? 1 : 0);
    }
    const int byCollator = a.collated_->compare(*b.collated_);
    return byCollator < 0 ? -1 : (byCollator > 0 ? 1 : 0);
}

bool NameSortKey::prepareList(const std::vector<NameSortKey>& keys, const std::vector<FileEntry>& entries)
{
    bool allBytes = true;
    for (const NameSortKey& key : keys)
        allBytes = allBytes && key.hasBytes_;
    if (allBytes)
        return true;
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i].completeCollated(entries[i].name);
    return false;
}

} // namespace dozi
