#pragma once

#include <QString>

#include <sys/stat.h>

namespace dozi {

// The identity text of a file-system object: its device number (`st_dev`, unsigned 64-bit
// decimal: Linux dev_t is 64-bit) and inode number, joined by ":". Compared as text wherever
// an item's identity is checked, so there is only this one way of writing it.
inline QString identityText(quint64 device, quint64 inode);

// The identity text written backwards from `end` into a buffer of at least identityTextSpace
// characters; returns where it starts. For texts made with others in one buffer.
constexpr int identityTextSpace = 2 * 20 + 1;
inline char* writeIdentityText(char* end, quint64 device, quint64 inode)
{
    char* p = end;
    do {
        *--p = char('0' + inode % 10);
        inode /= 10;
    } while (inode);
    *--p = ':';
    do {
        *--p = char('0' + device % 10);
        device /= 10;
    } while (device);
    return p;
}

inline QString identityText(quint64 device, quint64 inode)
{
    // Written into one buffer: listings make one of these per item.
    char buffer[identityTextSpace];
    char* const end = buffer + sizeof buffer;
    const char* const start = writeIdentityText(end, device, inode);
    return QString::fromLatin1(start, end - start);
}

inline QString identityText(const struct stat& st)
{
    return identityText(static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino));
}

} // namespace dozi
