#pragma once

#include "common/Result.h"
#include "model/FileEntry.h"
#include "search/DirectoryEventStream.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace dozi {

// Watches physical folders and hands out one stream of change signals per watch: a signal
// whenever the folder's entries, attributes, name or existence change, or its file system
// goes away. The caller re-reads the folder itself. Isolated object: calls are serialised.
class DirectoryEventMonitor {
public:
    // How `watch` reads the item first (the listing's single-item reader by default).
    using EntryReader = std::function<Result<FileEntry>(const QUrl&)>;

    DirectoryEventMonitor();
    explicit DirectoryEventMonitor(EntryReader reader);
    // Stops every watch.
    ~DirectoryEventMonitor();
    DirectoryEventMonitor(const DirectoryEventMonitor&) = delete;
    DirectoryEventMonitor& operator=(const DirectoryEventMonitor&) = delete;

    // Starts watching the folder and returns its stream. The stream ends when the watch is
    // stopped; dropping the stream stops the watch.
    Result<DirectoryEventStream> watch(const QUrl& url);
    // Stops every watch: every stream handed out so far ends.
    void stop();

    // Watches active now.
    size_t watchCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace dozi
