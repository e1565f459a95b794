#pragma once

#include "platform/FileSystemLanes.h"
#include "platform/PoolGate.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QThreadPool>
#include <QUrl>

namespace dozi {

// Makes thumbnails of files on six threads of its own: the desktop's shared thumbnail cache
// when it holds a current one, otherwise the image decoded at the size asked for. Only a
// regular file of at most 256 MiB is ever opened, so no thread blocks on a pipe or device; each
// file is read in the lane of the file system it leads into, so one that stops answering
// holds a lane and never every thread.
class ThumbnailGenerator {
public:
    static constexpr qint64 largestFile = qint64(256) << 20;
    static constexpr int threadCount = 6;

    static ThumbnailGenerator& shared();

    ThumbnailGenerator();
    virtual ~ThumbnailGenerator();
    ThumbnailGenerator(const ThumbnailGenerator&) = delete;
    ThumbnailGenerator& operator=(const ThumbnailGenerator&) = delete;

    // The file's thumbnail at most `pixels` on its longer side (never enlarged), or a null
    // image when none can be made.
    virtual QFuture<QImage> generate(const QUrl& url, int pixels);

    // The same, on the calling thread. A final link is followed.
    static QImage thumbnail(const QByteArray& path, int pixels);

private:
    QThreadPool pool_;
    PoolGate gate_{&pool_};
    FileSystemLanes lanes_{gate_};
};

} // namespace dozi
