#pragma once

#include <QString>

#include <sys/stat.h>

namespace dozi {

// The identity text of a file-system object: its device number (`st_dev`, unsigned 64-bit
// decimal: Linux dev_t is 64-bit) and inode number, joined by ":". Compared as text wherever
// an item's identity is checked, so there is only this one way of writing it.
inline QString identityText(quint64 device, quint64 inode)
{
    // Written into one buffer: listings make one of these per item.
    char buffer[2 * 20 + 2];
    char* end = buffer + sizeof buffer;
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
    return QString::fromLatin1(p, end - p);
}

inline QString identityText(const struct stat& st)
{
    return identityText(static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino));
}

} // namespace dozi
