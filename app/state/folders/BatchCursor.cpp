#include "state/folders/BatchCursor.h"

#include "listing/DirectoryService.h"

namespace dozi {

namespace {

class DirectoryBatchCursor : public BatchCursor {
public:
    explicit DirectoryBatchCursor(DirectoryBatchStream stream) : stream_(std::move(stream)) {}
    Result<std::optional<std::vector<FileEntry>>> next() override { return stream_.next(); }
    void growSteps(int largest) override { stream_.growSteps(largest); }
    std::shared_ptr<BatchRoom> room() const override { return stream_.room(); }

private:
    DirectoryBatchStream stream_;
};

} // namespace

BatchCursorFactory directoryBatchCursors()
{
    return [](const QUrl& folder, bool showHidden, int batchSize,
              const CancellationFlag& cancellation) -> std::unique_ptr<BatchCursor> {
        DirectoryService service;
        return std::make_unique<DirectoryBatchCursor>(service.batches(folder, showHidden, batchSize, cancellation));
    };
}

} // namespace dozi
