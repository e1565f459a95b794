#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

namespace dozi {

// The dialog in which files and folders are chosen together, several at once, to become
// workspace references. It does not block the window; the answer arrives later, on the main
// thread, and nothing arrives when it is cancelled.
namespace ReferencePicker {

using Answer = std::function<void(QList<QUrl> chosen)>;
using Chooser = std::function<void(Answer answer)>;

// `done` runs only while `guard` exists.
void choose(QObject* guard, Answer done);
// Offscreen tests answer in place of the dialog; an empty chooser brings the dialog back.
void setChooser(Chooser chooser);

} // namespace ReferencePicker

} // namespace dozi
