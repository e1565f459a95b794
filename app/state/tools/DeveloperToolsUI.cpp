#include "state/tools/DeveloperToolsUI.h"

#include "common/FileUrl.h"
#include "common/FutureContinuation.h"
#include "developer/PathCommandParser.h"
#include "listing/DirectoryService.h"

#include <QtConcurrent/QtConcurrentRun>

namespace dozi {

namespace {

// What the worker found out before a folder is opened with an application.
struct LaunchCheck {
    bool applicationExists = false;
    std::optional<FileEntry> entry;
};

} // namespace

DeveloperToolsUI::DeveloperToolsUI(Seams seams, QObject* parent) : QObject(parent), seams_(std::move(seams))
{
    worker_.setMaxThreadCount(1);
    worker_.setObjectName(QStringLiteral("dozi-developer-tools"));
    if (seams_.defaults) {
        const std::optional<QString> path = seams_.defaults->stringValue(editorKey);
        if (path && !path->isEmpty())
            editorURL_ = QUrl::fromLocalFile(*path);
    }
}

DeveloperToolsUI::~DeveloperToolsUI()
{
    worker_.waitForDone();
}

DeveloperToolsUI::Tool DeveloperToolsUI::tool(const DeveloperPathIntent& intent)
{
    switch (intent.kind()) {
    case DeveloperPathIntent::Kind::terminal:
        return {terminalIdentifier, terminalName};
    case DeveloperPathIntent::Kind::warp:
        return {warpIdentifier, QStringLiteral("Warp")};
    case DeveloperPathIntent::Kind::editor:
        break;
    }
    const DeveloperEditor editor = intent.editorCase();
    switch (editor) {
    case DeveloperEditor::visualStudioCode:
        return {developerEditor::bundleIdentifier(editor), QStringLiteral("Visual Studio Code")};
    case DeveloperEditor::cursor:
        return {developerEditor::bundleIdentifier(editor), QStringLiteral("Cursor")};
    case DeveloperEditor::xcode:
        return {developerEditor::bundleIdentifier(editor), QStringLiteral("Xcode")};
    case DeveloperEditor::zed:
        return {developerEditor::bundleIdentifier(editor), QStringLiteral("Zed")};
    }
    return {};
}

void DeveloperToolsUI::setEditorURL(const QUrl& url)
{
    editorURL_ = url;
    Q_EMIT editorURLChanged();
    Q_EMIT changed();
}

void DeveloperToolsUI::chooseEditor()
{
    if (!seams_.chooser)
        return;
    const std::optional<QUrl> chosen = seams_.chooser->chooseEditor();
    if (!chosen || !chosen->isLocalFile())
        return;
    setEditorURL(*chosen);
    if (seams_.defaults)
        seams_.defaults->setValue(editorKey, chosen->toLocalFile());
}

void DeveloperToolsUI::openEditor(const QUrl& url)
{
    if (!editorURL_)
        chooseEditor();
    if (!editorURL_)
        return;
    ++launching_;
    launch(url, *editorURL_);
}

bool DeveloperToolsUI::executePathInput(const QString& text, const QUrl& folder)
{
    const std::optional<DeveloperPathIntent> intent = PathCommandParser::parse(text);
    if (!intent)
        return false;
    const Tool named = tool(*intent);
    launch(folder, named.identifier, named.name);
    return true;
}

void DeveloperToolsUI::launch(const QUrl& url, const QString& identifier, const QString& name)
{
    ++launching_;
    const std::shared_ptr<DeveloperApplications> applications = seams_.applications;
    const QFuture<std::optional<QUrl>> lookup = QtConcurrent::run(&worker_, [applications, identifier] {
        return applications ? applications->application(identifier) : std::optional<QUrl>();
    });
    continueOn(this, lookup, [this, url, name](const QFuture<std::optional<QUrl>>& done) {
        if (done.resultCount() == 0 || !done.result()) {
            showError(name + QStringLiteral(" is not installed. Choose an installed editor or use Terminal."));
            finish();
            return;
        }
        launch(url, *done.result());
    });
}

void DeveloperToolsUI::launch(const QUrl& url, const QUrl& application)
{
    const std::shared_ptr<DeveloperApplications> applications = seams_.applications;
    const QFuture<LaunchCheck> check = QtConcurrent::run(&worker_, [applications, url, application] {
        LaunchCheck result;
        result.applicationExists = applications && applications->exists(application);
        Result<FileEntry> entry = DirectoryService::entry(url);
        if (entry.ok())
            result.entry = std::move(entry).value();
        return result;
    });
    continueOn(this, check, [this, application](const QFuture<LaunchCheck>& done) {
        if (done.resultCount() == 0) {
            finish();
            return;
        }
        const LaunchCheck& result = done.result();
        if (!result.applicationExists || !result.entry) {
            showError(!result.applicationExists
                          ? QStringLiteral("The selected application is no longer available. Choose your editor again.")
                          : QStringLiteral("This location is no longer available."));
            finish();
            return;
        }
        // A file or a package opens the folder that holds it.
        const QUrl target = result.entry->isNavigable() ? result.entry->url() : parentUrl(result.entry->url());
        open(target, application);
    });
}

void DeveloperToolsUI::open(const QUrl& target, const QUrl& application)
{
    const std::shared_ptr<DeveloperApplications> applications = seams_.applications;
    const QFuture<Status> started = QtConcurrent::run(&worker_, [applications, target, application]() -> Status {
        return applications->open(target, application);
    });
    continueOn(this, started, [this](const QFuture<Status>& done) {
        if (done.resultCount() != 0 && !done.result().ok())
            showError(done.result().error().text());
        finish();
    });
}

void DeveloperToolsUI::showError(const QString& text)
{
    message_ = text;
    Q_EMIT messageChanged();
    Q_EMIT changed();
    if (seams_.alerts)
        seams_.alerts->run(ModalAlert{alertTitle, text, {QStringLiteral("OK")}, 0});
}

void DeveloperToolsUI::finish()
{
    --launching_;
    Q_EMIT launchEnded();
}

} // namespace dozi
