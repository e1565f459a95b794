#pragma once

#include <QString>

#include <array>
#include <optional>

namespace dozi {

// The one modal sheet a window may show; its raw value is the case name.
enum class AppSheet {
    activity,
    rename,
    newFolder,
    tags,
    connect,
    workspace,
    editWorkspace,
    tidy,
    smartClean,
    duplicates,
    appearance,
    commands,
    viewOptions,
    creativeTools,
};

inline constexpr std::array<const char*, 14> appSheetNames{
    "activity",   "rename",   "newFolder",  "tags",     "connect",  "workspace",   "editWorkspace",
    "tidy",       "smartClean", "duplicates", "appearance", "commands", "viewOptions", "creativeTools"};

inline QString toRaw(AppSheet sheet) { return QString::fromLatin1(appSheetNames[size_t(sheet)]); }

// Exactly the case names; any other text gives none.
inline std::optional<AppSheet> appSheetFromRaw(const QString& raw)
{
    for (size_t i = 0; i < appSheetNames.size(); ++i)
        if (raw == QLatin1String(appSheetNames[i]))
            return AppSheet(i);
    return std::nullopt;
}

} // namespace dozi
