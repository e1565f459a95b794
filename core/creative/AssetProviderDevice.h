#pragma once

#include "creative/AssetProviderContext.h"

#include <QIODevice>

#include <memory>

namespace dozi {

// A read-only, random-access, unbuffered device over a provider context: what QImageReader
// reads an inspected file through, never a path. Its size is the file's size when opened.
class AssetProviderDevice : public QIODevice {
public:
    explicit AssetProviderDevice(std::shared_ptr<AssetProviderContext> context);

    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    std::shared_ptr<AssetProviderContext> context_;
    qint64 size_;
};

} // namespace dozi
