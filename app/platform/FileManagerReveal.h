#pragma once

#include <QUrl>

#include <functional>

namespace dozi {

// Shows an item selected in the desktop's file manager: org.freedesktop.FileManager1's
// ShowItems on the session bus, asynchronously; when nobody answers, the fallback gets the
// item's parent folder (by default opened with the desktop's handler).
struct FileManagerReveal {
    using Fallback = std::function<void(const QUrl& folder)>;
    static void reveal(const QUrl& item, Fallback fallback = openFolder);
    static void openFolder(const QUrl& folder);
};

} // namespace dozi
