#pragma once

#include "platform/DesktopEntry.h"
#include "platform/MimeAppsIndex.h"
#include "state/tools/DeveloperApplications.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace dozi {

// The developer applications as installed desktop entries: an identifier stands for a few
// desktop-file ids, the first usable one found wins, and an application's URL is its entry
// file. Opening starts the entry's command line in the folder, with the folder as its file
// argument where the line asks for one. Calls may come from any thread.
class DesktopDeveloperApplications : public DeveloperApplications {
public:
    // `desktops` are XDG_CURRENT_DESKTOP's names, which pick the terminal tried first.
    DesktopDeveloperApplications(std::shared_ptr<MimeAppsIndex> index, QStringList desktops);

    // The desktop-file ids tried for an identifier, in order (for the terminal, the
    // current desktop's own first; any terminal emulator follows them).
    static QStringList candidates(const QString& identifier, const QStringList& desktops);

    std::optional<QUrl> application(const QString& identifier) const override;
    bool exists(const QUrl& application) const override;
    Status open(const QUrl& folder, const QUrl& application) const override;

private:
    std::shared_ptr<MimeAppsIndex> index_;
    QStringList desktops_;
};

} // namespace dozi
