#pragma once

#include <QString>

#include <utility>

namespace dozi {

// `size` characters of `text` from `from`, sharing its buffer: no copy and no allocation.
// A Qt string may start anywhere in its buffer and copies the buffer before any change while
// it is shared, so the piece behaves as a string of its own. A caller that hands the piece to
// code calling utf16() takes a piece that ends just before a NUL (as the end of a string does).
inline QString sharedPiece(const QString& text, qsizetype from, qsizetype size)
{
    QString::DataPointer piece = text.data_ptr();
    piece.ptr += from;
    piece.size = size;
    return QString(std::move(piece));
}

} // namespace dozi
