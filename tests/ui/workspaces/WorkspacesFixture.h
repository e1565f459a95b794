#pragma once

#include "SheetsFixture.h"

#include "search/Workspace.h"

#include <QUrl>

#include <functional>

#include <memory>

namespace dozi::test {

// The references dialog, answered as a person would: the queued answers in turn, or a cancel
// when none is left.
struct ScriptedPanels {
    void answer(const std::function<void(QList<QUrl>)>& done)
    {
        ++asked;
        QList<QUrl> chosen;
        if (!answers.empty()) {
            chosen = answers.front();
            answers.erase(answers.begin());
        }
        done(chosen);
    }
    int asked = 0;
    std::vector<QList<QUrl>> answers;
};

// A window on `files/` with a few real references in `refs/`.
struct WorkspacesFixture : SheetsFixture {
    WorkspacesFixture();
    ~WorkspacesFixture() override;
    QString refsPath(const QString& name = {}) const;
    QUrl ref(const QString& name) const;
    // Every later write of a workspace record fails in the store with `message`.
    void failWorkspaceWrites(const char* message);
    // Every later read of the workspace records fails.
    void corruptWorkspaceRecords();
    std::vector<Workspace> stored();

    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
};

} // namespace dozi::test
