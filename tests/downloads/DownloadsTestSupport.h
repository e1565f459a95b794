#pragma once

#include "common/Date.h"
#include "common/FileUrl.h"
#include "model/FileEntry.h"

#include <QUrl>

#include <functional>

namespace dozi::test {

// An entry as the listing makes one for a writable local file of that kind; `adjust` sets
// the flags a case needs (link, folder, cloud-only, read-only, ...).
inline FileEntry listedEntry(const QUrl& url, FileKind kind, const std::function<void(FileEntry&)>& adjust = {})
{
    static int inode = 100;
    const QString identity = QStringLiteral("66305:%1").arg(++inode);
    FileEntry entry(FileEntry::idText(identity, url), url, urlName(url), kind == FileKind::folder, false, false, 1000,
                    Date{0}, std::nullopt, kind, FileAvailability::local, {}, true, false, identity);
    if (adjust)
        adjust(entry);
    return entry;
}

} // namespace dozi::test
