#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace dozi {

// A name or path as the interface shows it, the way GLib-based file managers do: valid UTF-8
// as text; otherwise each byte that is not part of a valid character as U+FFFD, then
// " (invalid encoding)", so it never looks like a real name that contains "%".
QString displayName(const QByteArray& bytes);
// The shown form of a URL's last component, and of its path.
QString shownName(const QUrl& url);
QString shownPath(const QUrl& url);

} // namespace dozi
