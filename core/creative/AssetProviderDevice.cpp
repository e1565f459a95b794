/*
 * Adapts the shared context to QIODevice: Qt keeps the position and readData passes it on with
 * each request, so the context needs no cursor of its own.
 */
#include "creative/AssetProviderDevice.h"

namespace dozi {

AssetProviderDevice::AssetProviderDevice(std::shared_ptr<AssetProviderContext> context)
    : context_(std::move(context)), size_(qint64(context_->file->before().st_size))
{
    // Unbuffered, so Qt does not read ahead and charge the budget for bytes nobody asked for.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 AssetProviderDevice::readData(char* data, qint64 maxSize)
{
    if (maxSize <= 0)
        return 0;
    return context_->read(data, pos(), maxSize);
}

qint64 AssetProviderDevice::writeData(const char*, qint64) { return -1; }

} // namespace dozi
