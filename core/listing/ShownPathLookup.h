#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace dozi {

// The folder on disk that an absolute path as text names. Text cannot hold a name that is not
// valid UTF-8: where it shows such a name (U+FFFD for the bytes, as Qt's dialogs decode it, or
// the shown form "… (invalid encoding)"), the component is the one folder in its parent whose
// name reads so. Nothing when no folder, or more than one, reads as a component. Lists folders:
// never on the main thread.
std::optional<QByteArray> folderAtShownPath(const QString& path);
// The same for any file, folder or link: every component but the last is a folder.
std::optional<QByteArray> itemAtShownPath(const QString& path);

} // namespace dozi
