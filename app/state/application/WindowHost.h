#pragma once

#include <QObject>

namespace dozi {

class AppModel;

// The desktop's side of the file windows, as the services see them. A window owns its model
// and deletes itself when closed, so a QPointer to it tells whether it was closed.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Makes (without showing) a file window on the model, which it takes over: an extra
    // window (1280×840, its size kept) or the first one (1440×960).
    virtual QObject* makeFileWindow(AppModel* model, bool extra) = 0;
    // Shows a window made above (kept size restored, centred).
    virtual void show(QObject* window) = 0;
    // Shown and not minimised.
    virtual bool isVisible(QObject* window) const = 0;
    // Raises and activates the window.
    virtual void bringToFront(QObject* window) = 0;
};

} // namespace dozi
