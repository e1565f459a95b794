#pragma once

// Stand-in: records launch requests and launches nothing. The developer-tools controller
// replaces it behind the same interface.

#include <QString>
#include <QUrl>

#include <vector>

namespace dozi {

class DeveloperToolsUI {
public:
    struct Launch {
        QUrl url;
        QString bundleIdentifier;
        QString name;
    };

    void launch(const QUrl& url, const QString& bundleIdentifier, const QString& name)
    {
        launches.push_back(Launch{url, bundleIdentifier, name});
    }
    void openEditor(const QUrl& url) { editorRequests.push_back(url); }

    std::vector<Launch> launches;
    std::vector<QUrl> editorRequests;
};

} // namespace dozi
