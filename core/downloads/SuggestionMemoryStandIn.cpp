// Stand-in body of the suggestion memory: learning is off, so nothing is kept; forgetting
// removes the record key. The Downloads organisation replaces this file behind the same
// interface.
#include "downloads/SuggestionMemoryStore.h"

#include "common/JsonRecord.h"
#include "storage/SQLiteStore.h"

namespace dozi {

Status SuggestionMemoryStore::record(const SuggestionMemoryRecord&) { return {}; }

Status SuggestionMemoryStore::remove(const QUuid& id) { return store_.remove(recordPrefix + uuidText(id)); }

} // namespace dozi
