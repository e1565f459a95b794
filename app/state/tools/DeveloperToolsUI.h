#pragma once

#include "developer/DeveloperPathIntent.h"
#include "state/tools/DeveloperApplications.h"
#include "state/services/ModalAlert.h"
#include "state/services/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <memory>
#include <optional>

namespace dozi {

// The process's one controller for opening a folder in a developer application: the chosen
// editor (remembered in the user defaults), an editor named by a path-bar command, the
// terminal or Warp. Which application and whether it and the folder still exist are found on
// a worker of its own; every failure is one modal alert. Main thread only.
class DeveloperToolsUI : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QUrl> editorURL READ editorURL NOTIFY editorURLChanged)
    Q_PROPERTY(std::optional<QString> message READ message NOTIFY messageChanged)

public:
    static inline const QString editorKey = QStringLiteral("developerTools.editorApplication");
    static inline const QString terminalIdentifier = QStringLiteral("com.apple.Terminal");
    static inline const QString terminalName = QStringLiteral("Terminal");
    static inline const QString warpIdentifier = QStringLiteral("dev.warp.Warp-Stable");
    static inline const QString alertTitle = QStringLiteral("Couldn’t Open Developer Tool");

    struct Seams {
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<DeveloperApplications> applications;
        std::shared_ptr<EditorChooser> chooser;
        std::shared_ptr<ModalAlerts> alerts;
    };

    // An application as the launch table names it.
    struct Tool {
        QString identifier;
        QString name;
        bool operator==(const Tool&) const = default;
    };

    // Reads the stored editor; whether it still exists is found out when it is used.
    explicit DeveloperToolsUI(Seams seams, QObject* parent = nullptr);
    ~DeveloperToolsUI() override;

    // The application a path-bar command opens its folder with.
    static Tool tool(const DeveloperPathIntent& intent);

    const std::optional<QUrl>& editorURL() const { return editorURL_; }
    const std::optional<QString>& message() const { return message_; }
    // Whether a launch is still being looked up, checked or started.
    bool isLaunching() const { return launching_ > 0; }

    // Asks for the editor; a choice is kept and stored, a cancel changes nothing.
    void chooseEditor();
    // Opens the folder in the chosen editor, asking for one first when there is none.
    void openEditor(const QUrl& url);
    // True when the text is a developer command, which then opens the folder (whatever the
    // launch's outcome); an editor command uses its own editor, never the chosen one.
    bool executePathInput(const QString& text, const QUrl& folder);
    // Opens the folder with the application installed for the identifier.
    void launch(const QUrl& url, const QString& identifier, const QString& name);

Q_SIGNALS:
    void editorURLChanged();
    void messageChanged();
    void changed();
    // One launch request has come to its end: opened, refused with an alert, or dropped.
    void launchEnded();

private:
    void launch(const QUrl& url, const QUrl& application);
    void open(const QUrl& target, const QUrl& application);
    void showError(const QString& text);
    void setEditorURL(const QUrl& url);
    void finish();

    Seams seams_;
    std::optional<QUrl> editorURL_;
    std::optional<QString> message_;
    int launching_ = 0;
    // The lookups, checks and starts: never on the main thread, never on Qt's global pool.
    QThreadPool worker_;
};

} // namespace dozi
