#pragma once

#include "model/FileEntry.h"

#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace dozi {

class ThumbnailGenerator;

// The one cache of item thumbnails, on the thread that first uses it (the interface's): keeps
// the last 500 images, joins calls for an image being made and runs at most six generations
// at once; further calls wait their turn in arrival order.
class ThumbnailCache : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(const QImage&)>;
    // Asked when a call waiting for its turn would start a generation: a call whose item has
    // left the screen answers no and is dropped unrun.
    using Wanted = std::function<bool()>;
    // An image of the entry `pixels` on a side: the folder artwork for folders and items that
    // are not local, the item's icon where no thumbnail can be made.
    using ImageProvider = std::function<QImage(const FileEntry& entry, int pixels)>;

    static constexpr int cacheLimit = 500;
    static constexpr int generationLimit = 6;
    static constexpr double scale = 2.0;

    static ThumbnailCache& shared();

    explicit ThumbnailCache(ThumbnailGenerator& generator, QObject* parent = nullptr);

    // Set once at start-up; the defaults give a plain image.
    void setFolderImageProvider(ImageProvider provider);
    void setIconProvider(ImageProvider provider);

    // The entry's image at `size` points (size × 2 pixels). The completion runs exactly once,
    // with an image that is never null: before this returns for folders, items that are not
    // local and cached images, otherwise when the generation ends; unless the call had to wait
    // for its turn and `wanted` answers no by then: it is dropped and never runs.
    void image(const FileEntry& entry, double size, Completion completion, Wanted wanted = {});

    // The path, the modification time and the whole points of the size.
    static QString key(const FileEntry& entry, double size);

    qsizetype inFlight() const { return requests_.size(); }
    size_t pendingCount() const { return pending_.size(); }

private:
    struct PendingCall {
        FileEntry entry;
        double size;
        Completion completion;
        Wanted wanted;
    };

    static int wholePoints(double size);
    void finishGeneration(const QString& key, const FileEntry& entry, int pixels, const QImage& generated);
    void resumePending();
    QImage provided(const ImageProvider& provider, const FileEntry& entry, int pixels) const;

    ThumbnailGenerator& generator_;
    ImageProvider folderImage_;
    ImageProvider icon_;
    QCache<QString, QImage> cache_;
    QHash<QString, QFuture<QImage>> requests_;
    QHash<QString, std::vector<Completion>> waiting_;
    std::deque<PendingCall> pending_;
};

} // namespace dozi
