#pragma once

#include <QString>

#include <utility>

namespace dozi {

// `size` characters of `text` from `from`, sharing its buffer: no copy and no allocation.
// A Qt string may start anywhere in its buffer and copies the buffer before any change while
// it is shared, so the slice behaves as a string of its own. A caller that hands the slice to
// code calling utf16() takes a slice that ends just before a NUL (as the end of a string does).
inline QString sharedSlice(const QString& text, qsizetype from, qsizetype size)
{
    QString::DataPointer slice = text.data_ptr();
    slice.ptr += from;
    slice.size = size;
    return QString(std::move(slice));
}

} // namespace dozi
