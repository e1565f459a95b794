/*
 * Answers requests for an entry's image from a provider callback, a keyed cache or a generation
 * that ends later. image() tries in turn the folder artwork, the cached image, a generation
 * already running for the key and a new generation, and queues the call when the turns are taken.
 * finishGeneration() stores the result, answers the callers gathered under the key and has
 * resumePending() send queued calls through image() again. The maps carry no lock, so calls belong
 * on this object's thread.
 */
#include "presentation/ThumbnailCache.h"

#include "common/FileUrl.h"
#include "common/PathKey.h"
#include "common/FutureContinuation.h"
#include "presentation/ThumbnailGenerator.h"

#include <cmath>
#include <limits>

namespace dozi {

namespace {

QImage plainImage(const FileEntry&, int pixels)
{
    // A side of at least 1 keeps the image from being null when the size came out as 0.
    QImage image(std::max(pixels, 1), std::max(pixels, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xd8, 0xd8, 0xd8));
    return image;
}

} // namespace

ThumbnailCache& ThumbnailCache::shared()
{
    static ThumbnailCache* cache = new ThumbnailCache(ThumbnailGenerator::shared());
    return *cache;
}

ThumbnailCache::ThumbnailCache(ThumbnailGenerator& generator, QObject* parent)
    : QObject(parent), generator_(generator), folderImage_(plainImage), icon_(plainImage), cache_(cacheLimit)
{
}

void ThumbnailCache::setFolderImageProvider(ImageProvider provider) { folderImage_ = std::move(provider); }
void ThumbnailCache::setIconProvider(ImageProvider provider) { icon_ = std::move(provider); }

int ThumbnailCache::wholePoints(double size)
{
    // Truncated; sizes that are no number or out of range count as 0 or the largest.
    if (!(size > 0))
        return 0;
    // A quarter of the int range leaves room for the scale: 536870911 points × 2 is 1073741822
    // pixels, which still fits an int.
    if (size >= double(std::numeric_limits<int>::max() / 4))
        return std::numeric_limits<int>::max() / 4;
    return int(std::trunc(size));
}

QString ThumbnailCache::key(const FileEntry& entry, double size)
{
    // Seventeen digits tell any two doubles apart, so an edited file gets a new key. Sizes 64.2
    // and 64.9 both count as 64 points and share one.
    const double seconds = entry.modifiedAt ? entry.modifiedAt->unixSeconds() : 0.0;
    return pathKey(entry.url()) + QLatin1Char('|') + QString::number(seconds, 'g', 17) + QLatin1Char('|')
        + QString::number(wholePoints(size));
}

QImage ThumbnailCache::provided(const ImageProvider& provider, const FileEntry& entry, int pixels) const
{
    QImage image = provider ? provider(entry, pixels) : QImage();
    return image.isNull() ? plainImage(entry, pixels) : image;
}

void ThumbnailCache::image(const FileEntry& entry, double size, Completion completion, Wanted wanted)
{
    const int pixels = int(wholePoints(size) * scale);
    if (entry.isNavigable() || entry.availability != FileAvailability::local) {
        completion(provided(folderImage_, entry, pixels));
        return;
    }
    const QString key = ThumbnailCache::key(entry, size);
    if (const QImage* cached = cache_.object(key)) {
        completion(*cached);
        return;
    }
    const auto waiting = waiting_.find(key);
    if (waiting != waiting_.end()) {
        waiting->push_back(std::move(completion));
        return;
    }
    // Checked after the join above, so joining a running generation takes no turn. Queued calls
    // are not in waiting_; two for one key meet only when they are resumed.
    if (requests_.size() >= generationLimit) {
        pending_.push_back(PendingCall{entry, size, std::move(completion), std::move(wanted)});
        return;
    }
    waiting_[key].push_back(std::move(completion));
    QFuture<QImage> generation = generator_.generate(entry.url(), pixels);
    requests_.insert(key, generation);
    // Bound to this object: a cache that has gone away calls nothing.
    continueOn(this, generation, [this, key, entry, pixels](const QFuture<QImage>& done) {
        finishGeneration(key, entry, pixels, done.resultCount() > 0 ? done.result() : QImage());
    });
}

void ThumbnailCache::finishGeneration(const QString& key, const FileEntry& entry, int pixels, const QImage& generated)
{
    const QImage image = generated.isNull() ? provided(icon_, entry, pixels) : generated;
    // The cache owns this copy and may evict it; the completions get the local image.
    cache_.insert(key, new QImage(image), 1);
    // Taken out before the completions run: one that calls image() again finds the cached image
    // and leaves this list alone.
    const std::vector<Completion> completions = waiting_.take(key);
    requests_.remove(key);
    for (const Completion& completion : completions)
        completion(image);
    resumePending();
}

void ThumbnailCache::resumePending()
{
    // A resumed call that is answered from the cache or joins a running generation frees no
    // turn of its own, so calls are resumed until one starts a generation: with one per
    // finished generation, the rest of the queue would wait for good.
    while (!pending_.empty() && requests_.size() < generationLimit) {
        const qsizetype before = requests_.size();
        PendingCall call = std::move(pending_.front());
        pending_.pop_front();
        if (call.wanted && !call.wanted())
            continue;
        image(call.entry, call.size, std::move(call.completion), std::move(call.wanted));
        if (requests_.size() > before)
            break;
    }
}

} // namespace dozi
