#include "platform/DesktopDeveloperApplications.h"

#include "common/FileUrl.h"
#include "developer/DeveloperEditor.h"
#include "platform/ApplicationLauncher.h"
#include "state/tools/DeveloperToolsUI.h"

namespace dozi {

namespace {

// The terminal each desktop ships, by XDG_CURRENT_DESKTOP name (lower case).
QStringList desktopTerminals(const QString& desktop)
{
    if (desktop == QLatin1String("gnome"))
        return {QStringLiteral("org.gnome.Console.desktop"), QStringLiteral("org.gnome.Terminal.desktop")};
    if (desktop == QLatin1String("kde"))
        return {QStringLiteral("org.kde.konsole.desktop")};
    if (desktop == QLatin1String("xfce"))
        return {QStringLiteral("xfce4-terminal.desktop")};
    if (desktop == QLatin1String("lxqt"))
        return {QStringLiteral("qterminal.desktop")};
    if (desktop == QLatin1String("mate"))
        return {QStringLiteral("mate-terminal.desktop")};
    return {};
}

} // namespace

DesktopDeveloperApplications::DesktopDeveloperApplications(std::shared_ptr<MimeAppsIndex> index, QStringList desktops)
    : index_(std::move(index)), desktops_(std::move(desktops))
{
}

QStringList DesktopDeveloperApplications::candidates(const QString& identifier, const QStringList& desktops)
{
    using developerEditor::bundleIdentifier;
    if (identifier == bundleIdentifier(DeveloperEditor::visualStudioCode))
        return {QStringLiteral("code.desktop"), QStringLiteral("com.visualstudio.code.desktop")};
    if (identifier == bundleIdentifier(DeveloperEditor::cursor))
        return {QStringLiteral("cursor.desktop")};
    if (identifier == bundleIdentifier(DeveloperEditor::zed))
        return {QStringLiteral("dev.zed.Zed.desktop"), QStringLiteral("zed.desktop")};
    if (identifier == DeveloperToolsUI::warpIdentifier)
        return {QStringLiteral("dev.warp.Warp.desktop"), QStringLiteral("warp-terminal.desktop")};
    if (identifier == DeveloperToolsUI::terminalIdentifier) {
        QStringList ids;
        for (const QString& desktop : desktops)
            ids += desktopTerminals(desktop.toLower());
        ids.removeDuplicates();
        return ids;
    }
    // Xcode and anything unknown: nothing on this system.
    return {};
}

std::optional<QUrl> DesktopDeveloperApplications::application(const QString& identifier) const
{
    for (const QString& id : candidates(identifier, desktops_))
        if (const std::optional<DesktopEntry> entry = index_->usableEntry(id))
            return QUrl::fromLocalFile(entry->path);
    if (identifier == DeveloperToolsUI::terminalIdentifier) {
        const std::vector<DesktopEntry> terminals = index_->entriesInCategory(QStringLiteral("TerminalEmulator"));
        if (!terminals.empty())
            return QUrl::fromLocalFile(terminals.front().path);
    }
    return std::nullopt;
}

bool DesktopDeveloperApplications::exists(const QUrl& application) const
{
    return application.isLocalFile() && index_->usableEntryAt(application.toLocalFile()).has_value();
}

Status DesktopDeveloperApplications::open(const QUrl& folder, const QUrl& application) const
{
    const std::optional<DesktopEntry> entry =
        application.isLocalFile() ? index_->usableEntryAt(application.toLocalFile()) : std::nullopt;
    if (!entry)
        return Error::named(QStringLiteral("Dozi.Launch"), ENOENT,
                            QStringLiteral("The selected application is no longer available. Choose your editor again."));
    // Terminals take the folder as their working folder; editors get it as their file too.
    return ApplicationLauncher::launch(*entry, {folder}, pathBytes(folder));
}

} // namespace dozi
