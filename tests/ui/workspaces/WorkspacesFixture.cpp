/*
 * Gives a window test real reference files on disk and scripted answers in place of the references
 * dialog, then lets the test break or read back workspace records. The chooser is static state on
 * ReferencePicker, so the constructor installs it and the destructor clears it to keep it from
 * leaking into later tests.
 */
#include "WorkspacesFixture.h"

#include "common/FileUrl.h"
#include "search/WorkspaceRepository.h"
#include "storage/SQLiteStore.h"
#include "ui/workspaces/ReferencePicker.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace dozi::test {

WorkspacesFixture::WorkspacesFixture()
{
    // Captures the shared pointer by value rather than this, so the answer queue lives as long as
    // the chooser does.
    ReferencePicker::setChooser([panels = panels](ReferencePicker::Answer done) { panels->answer(done); });
    if (!context->preview)
        context->preview = std::make_shared<PreviewController>();
    makeDir(temp.file(QStringLiteral("refs")));
    makeDir(temp.file(QStringLiteral("refs/Project")));
    makeDir(temp.file(QStringLiteral("refs/Archive 2024")));
    writeFile(temp.file(QStringLiteral("refs/Report.pdf")), "report");
    writeFile(temp.file(QStringLiteral("refs/photo.png")), "png");
    writeFile(temp.file(QStringLiteral("refs/notes.txt")), "notes");
}

WorkspacesFixture::~WorkspacesFixture() { ReferencePicker::setChooser({}); }

QString WorkspacesFixture::refsPath(const QString& name) const
{
    return temp.file(name.isEmpty() ? QStringLiteral("refs") : QStringLiteral("refs/") + name);
}

QUrl WorkspacesFixture::ref(const QString& name) const { return fileUrl(refsPath(name)); }

namespace {

// A failed ASSERT_EQ returns from this function only; the caller carries on.
void runSql(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

} // namespace

void WorkspacesFixture::failWorkspaceWrites(const char* message)
{
    // The message lands unescaped in a SQL literal, so it must contain no single quote.
    const QString raise = QStringLiteral("SELECT RAISE(ABORT, '%1');").arg(QLatin1String(message));
    // Triggers live in the database file, so they also fire for the store's own connection. Their
    // fixed names allow one call per database.
    runSql(temp.file(QStringLiteral("data/Dozi.sqlite")),
           QStringLiteral("CREATE TRIGGER fail_insert BEFORE INSERT ON records WHEN NEW.key LIKE 'workspace/%' BEGIN ") +
               raise + QStringLiteral(" END; CREATE TRIGGER fail_update BEFORE UPDATE ON records WHEN NEW.key LIKE "
                                      "'workspace/%' BEGIN ") +
               raise + QStringLiteral(" END;"));
}

void WorkspacesFixture::corruptWorkspaceRecords()
{
    // An unclosed brace is not valid JSON.
    ASSERT_TRUE(store->saveBytes(QByteArray("{"), QStringLiteral("workspace/broken")).ok());
}

std::vector<Workspace> WorkspacesFixture::stored()
{
    WorkspaceRepository repository(*store);
    Result<std::vector<Workspace>> listed = repository.list();
    // EXPECT lets a failed listing reach the return, which yields an empty vector.
    EXPECT_TRUE(listed.ok());
    return listed.ok() ? *listed : std::vector<Workspace>();
}

} // namespace dozi::test
