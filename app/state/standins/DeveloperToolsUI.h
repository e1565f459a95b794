#pragma once

// Stand-in: records launch, editor and chooser requests and launches nothing (never a shell).
// The developer-tools controller replaces it behind the same interface.

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace dozi {

class DeveloperToolsUI {
public:
    struct Launch {
        QUrl url;
        QString bundleIdentifier;
        QString name;
    };
    struct Tool {
        QString bundleIdentifier;
        QString name;
    };

    // The tool a path-bar text names: the text trimmed, compared exactly.
    static std::optional<Tool> toolForPathInput(const QString& text)
    {
        struct Entry {
            const char* input;
            const char* bundleIdentifier;
            const char* name;
        };
        static constexpr Entry entries[] = {
            {"terminal", "com.apple.Terminal", "Terminal"},   {"terminal .", "com.apple.Terminal", "Terminal"},
            {"warp", "dev.warp.Warp-Stable", "Warp"},          {"warp .", "dev.warp.Warp-Stable", "Warp"},
            {"code .", "com.microsoft.VSCode", "Visual Studio Code"},
            {"cursor .", "com.todesktop.230313mzl4w4u92", "Cursor"},
            {"xed .", "com.apple.dt.Xcode", "Xcode"},          {"zed .", "dev.zed.Zed", "Zed"},
        };
        const QString trimmed = text.trimmed();
        for (const Entry& entry : entries)
            if (trimmed == QLatin1String(entry.input))
                return Tool{QString::fromLatin1(entry.bundleIdentifier), QString::fromLatin1(entry.name)};
        return std::nullopt;
    }

    // True when the text names a tool, which is then launched on the folder.
    bool executePathInput(const QString& text, const QUrl& folder)
    {
        const std::optional<Tool> tool = toolForPathInput(text);
        if (!tool)
            return false;
        launch(folder, tool->bundleIdentifier, tool->name);
        return true;
    }
    void launch(const QUrl& url, const QString& bundleIdentifier, const QString& name)
    {
        launches.push_back(Launch{url, bundleIdentifier, name});
    }
    void openEditor(const QUrl& url) { editorRequests.push_back(url); }
    void chooseEditor() { ++editorChoices; }

    std::vector<Launch> launches;
    std::vector<QUrl> editorRequests;
    int editorChoices = 0;
};

} // namespace dozi
