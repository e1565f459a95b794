// Permission failures of opening; these need an ordinary user.
#include "storage/SQLiteStore.h"

#include "StoreTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace dozi;
using namespace dozi::test;

// The parent folder is made 0500, which allows listing but no new entries, so creating "new" in it
// fails with EACCES. The error names the folder that could not be made, not the database file.
TEST(SQLiteStorePermissions, AFolderThatCannotBeCreatedGivesThePosixError)
{
    DOZI_SKIP_IF_ROOT();
    TempDir td;
    makeDir(td.file("locked"));
    ::chmod(td.file("locked").toUtf8().constData(), 0500);
    Result<std::unique_ptr<SQLiteStore>> store = SQLiteStore::open(td.url("locked/new/Dozi.sqlite"));
    ASSERT_FALSE(store.ok());
    EXPECT_TRUE(store.error().isPosix(EACCES));
    EXPECT_EQ(store.error().path(), td.file("locked/new"));
}

// The parent folder already exists here, so the failure is SQLite's own: a persistence error
// carrying its text, not an errno as above.
TEST(SQLiteStorePermissions, AFileThatCannotBeCreatedGivesSQLitesMessage)
{
    DOZI_SKIP_IF_ROOT();
    TempDir td;
    makeDir(td.file("locked"));
    ::chmod(td.file("locked").toUtf8().constData(), 0500);
    Result<std::unique_ptr<SQLiteStore>> store = SQLiteStore::open(td.url("locked/Dozi.sqlite"));
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().domain(), Error::Domain::persistence);
    EXPECT_EQ(store.error().text(), QStringLiteral("unable to open database file"));
}
