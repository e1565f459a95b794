#pragma once

#include "model/FileEntry.h"

#include <QCollatorSortKey>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace dozi {

// An entry name's place in the file manager's name order, made off the main thread so that
// sorting compares keys, not strings. Names of printable ASCII get the core's cheap byte
// keys; others the collator's own key. The two kinds do not compare with each other: a
// list that holds both completes the collator keys first (see `completeCollated`).
class NameSortKey {
public:
    // On any thread: each thread uses its own collator.
    static NameSortKey make(const QString& name);
    static std::vector<NameSortKey> makeAll(const std::vector<FileEntry>& entries);

    bool hasBytes() const { return hasBytes_; }
    const std::string& bytes() const { return bytes_; }
    bool hasCollated() const { return collated_.has_value(); }
    // Makes the collator key of a name that has only a byte key.
    void completeCollated(const QString& name) const;

    // Both keys of the same kind: byte keys when both have them, else collator keys.
    static int compare(const NameSortKey& a, const NameSortKey& b);
    // Whether every key of the list compares by bytes; otherwise gives each its collator
    // key, so that compare() works across the list.
    static bool prepareList(const std::vector<NameSortKey>& keys, const std::vector<FileEntry>& entries);

private:
    std::string bytes_;
    bool hasBytes_ = false;
    mutable std::optional<QCollatorSortKey> collated_;
};

} // namespace dozi
