#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

namespace dozi {

// The dialog in which files and folders are chosen together, several at once, to become
// workspace references. It does not block the window; the answer arrives later, on the main
// thread, and nothing arrives when it is cancelled.
class AppModel;

namespace ReferencePicker {

using Answer = std::function<void(QList<QUrl> chosen)>;
using Chooser = std::function<void(Answer answer)>;

// `done` runs only while `guard` exists. The dialog opens at `startFolder` (the active pane's).
void choose(QObject* guard, const QUrl& startFolder, Answer done);
// The active pane's folder, where the dialog opens; empty without a window.
QUrl activeFolder(const AppModel* app);
// Offscreen tests answer in place of the dialog; an empty chooser brings the dialog back.
void setChooser(Chooser chooser);

} // namespace ReferencePicker

} // namespace dozi
