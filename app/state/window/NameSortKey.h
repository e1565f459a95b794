#pragma once

#include "model/FileEntry.h"

#include <QCollatorSortKey>
#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dozi {

// An entry name's place in the file manager's name order, made off the main thread so that
// sorting compares keys, not strings. Names of printable ASCII get the core's cheap byte
// keys; others the collator's own key. The two kinds do not compare with each other: a
// list that holds both completes the collator keys first (see `completeCollated`).
class NameSortKey {
public:
    NameSortKey() = default;
    NameSortKey(const NameSortKey& other);
    NameSortKey(NameSortKey&& other) noexcept;
    NameSortKey& operator=(const NameSortKey& other);
    NameSortKey& operator=(NameSortKey&& other) noexcept;
    ~NameSortKey();

    // On any thread: each thread uses its own collator.
    static NameSortKey make(const QString& name);
    // Of a list of entries (a vector or a folder's entries), position for position.
    template <typename Entries>
    static std::vector<NameSortKey> makeAll(const Entries& entries)
    {
        std::vector<NameSortKey> keys;
        keys.reserve(entries.size());
        for (const FileEntry& entry : entries)
            keys.push_back(make(entry.name));
        return keys;
    }

    bool hasBytes() const { return hasBytes_; }
    std::string_view bytes() const { return {size_ <= inlineRoom ? inline_ : heap_, size_}; }
    bool hasCollated() const { return collated_ != nullptr; }
    // Makes the collator key of a name that has only a byte key.
    void completeCollated(const QString& name) const;

    // Both keys of the same kind: byte keys when both have them, else collator keys.
    static int compare(const NameSortKey& a, const NameSortKey& b);
    // Whether every key of the list compares by bytes; otherwise gives each its collator
    // key, so that compare() works across the list.
    template <typename Entries>
    static bool prepareList(const std::vector<NameSortKey>& keys, const Entries& entries)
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

private:
    // A pane keeps one key per listed entry: most byte keys fit in the key itself, which
    // saves an allocation each and keeps the sort's comparisons in the key array.
    static constexpr std::uint32_t inlineRoom = 32;

    void setBytes(std::string_view bytes);
    void releaseBytes();

    union {
        char inline_[inlineRoom];
        char* heap_;
    };
    std::uint32_t size_ = 0;
    bool hasBytes_ = false;
    mutable std::unique_ptr<QCollatorSortKey> collated_;
};

} // namespace dozi
