#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "listing/CreativeDirectoryCursor.h"
#include "model/FileEntry.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace dozi {

// The state of one folder listing: its steps run one at a time (serialised by its own lock)
// and do all of their file-system work inside the step. Two listings share nothing.
class DirectoryBatchState {
public:
    // `wanted`, when set, is DirectoryService::NameFilter: children it refuses are outlined.
    DirectoryBatchState(QUrl url, bool showHidden, int batchSize, CancellationFlag cancellation,
                        std::function<bool(const QString&)> wanted = {});

    // One step: the next batch, nothing at the end, or the error that ends the listing.
    Result<std::optional<std::vector<FileEntry>>> next();

private:
    using Batch = std::optional<std::vector<FileEntry>>;

    Result<Batch> step();
    Status open();
    Result<Batch> readBatch();

    // What reading one listed child gave.
    struct ChildRead {
        enum Outcome { listed, skipped, unreadable, cancelled };
        Outcome outcome = skipped;
        QUrl url;
        std::optional<FileEntry> entry;
    };
    ChildRead readChild(int descriptor, const QByteArray& name) const;
    Error end(const Error& error);
    QUrl childUrl(const QByteArray& name) const;
    FileKind kindOf(const QUrl& url, QStringView name, bool isDirectory) const;

    std::mutex mutex_;
    const QUrl url_;
    const bool showHidden_;
    const int batchSize_;
    CancellationFlag cancellation_;
    const std::function<bool(const QString&)> wanted_;
    const quint64 listingNumber_;
    std::unique_ptr<CreativeDirectoryCursor> cursor_;
    bool finished_ = false;
    bool sharedBatches_ = false;

    // Per listing, made once: a URL with the scheme alone, and the folder's path as bytes, as
    // text and percent-encoded (each ending in "/").
    QUrl schemeUrl_;
    QByteArray folderPath_;
    QString folderText_;
    QString folderEncoded_;
};

} // namespace dozi
