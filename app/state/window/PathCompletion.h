#pragma once

#include "model/FileEntry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace dozi {

// The rules of the path bar's typed paths, free of widgets.

// A leading "~" or "~/…" becomes the home folder, "~name" or "~name/…" that user's home
// folder; an unknown user leaves the text as it is. Nothing is trimmed.
QString expandTilde(const QString& text);

// The path a typed text stands for: absolute after tilde expansion, else appended to `base`
// as typed ("." and ".." are left for the file system).
QString typedPath(const QString& text, const QUrl& base);

// The folder to list and the name prefix a completion looks for: a text ending in "/"
// lists that folder with no prefix; otherwise the last component is the prefix.
struct CompletionRequest {
    QString folder;
    QString prefix;
};
CompletionRequest completionRequest(const QString& snapshot, const QUrl& base);

// The navigable folders whose names start with `prefix` (case ignored), in listing order,
// each as its plain path followed by "/".
QStringList matchCompletions(const std::vector<FileEntry>& entries, const QString& prefix);

// The status line after a completion found `count` folders; empty when nothing is written
// (a single match).
QString completionStatus(qsizetype count);

} // namespace dozi
