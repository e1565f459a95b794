#pragma once

#include "common/Result.h"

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

// A name as one line of text shows it: a line break as "⏎", a tab as "⇥" and any other control
// character as its picture (U+2400 to U+2421), so "line\nbreak" is not cut at the break.
QString withVisibleControls(const QString& name);

// A name as a field shows it for editing: as displayName, without " (invalid encoding)".
QString editableName(const QByteArray& bytes);
// The name typed in a field that showed editableName(original), as nameCarryingBytes writes it:
// each U+FFFD left where it stood keeps the original's byte. A U+FFFD typed where the original
// had none is refused: it stands for no byte the person saw.
Result<QString> typedName(const QByteArray& original, const QString& typed);

} // namespace dozi
