/*
 * Checks the host database file and the SQLite wrapper beneath it. Create makes a new file with
 * mode 0600 under any umask, and refuses a path that already exists without touching it. Open
 * never creates a file. It reports files that are not host databases, directories and unreadable
 * files as DatabaseFile errors that name the path. The later tests check the mapping table's
 * columns and index, that a sqlite::Transaction rolls back unless committed, and that statements
 * from the connection's cache stay usable.
 */
#include "HostErrors.h"
#include "TempHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace corv;
using corv::test::errorOf;
using corv::test::TempFolder;

namespace {

// Masking st_mode with 07777 keeps only the permission bits, so a regular file created 0600
// compares equal to 0600u. If stat fails, EXPECT_EQ records the failure but execution goes on, and
// the zeroed info yields 0.
mode_t fileMode(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Sets the process-wide umask for its own lifetime. umask returns the previous mask, which the
// constructor keeps and the destructor puts back.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

TEST(HostDatabase, NewFileIsReadableByItsOwnerOnlyWhateverTheUmask) {
    // The masks are none, 022 and 0277. Under 0277 a plain 0666 create would give 0666 & ~0277 =
    // 0400, so expecting 0600 for every mask shows that Create does not leave the mode to the
    // umask.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        // Each mask gets a fresh folder, because Create refuses a path that already exists.
        TempFolder folder;
        const auto path = folder.file("host.db");
        {
            // The guard's inner scope limits the changed umask to the Create call, so the later
            // checks run under the usual mask.
            UmaskGuard guard(mask);
            refhost::HostDatabase::Create(path);
        }
        EXPECT_EQ(fileMode(path), 0600u) << "umask " << std::oct << mask;
        EXPECT_NO_THROW(refhost::HostDatabase::Open(path));
    }
}

TEST(HostDatabase, CreateRefusesAnExistingFileAndLeavesItAlone) {
    TempFolder folder;
    const auto path = folder.file("host.db");
    // The temporary stream flushes and closes at the end of the statement, so the text is on disk
    // before Create runs.
    std::ofstream(path) << "keep me";
    const Error e = errorOf([&] { refhost::HostDatabase::Create(path); });
    EXPECT_EQ(e.number(), refhost::errnum::DatabaseFile);
    EXPECT_NE(e.description().find("already exists"), std::string::npos) << e.description();
    // Reading the text back shows that the refused Create neither truncated nor rewrote the file.
    std::ifstream in(path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

TEST(HostDatabase, OpenNeverCreatesAFile) {
    TempFolder folder;
    const auto path = folder.file("missing.db");
    const Error e = errorOf([&] { refhost::HostDatabase::Open(path); });
    EXPECT_EQ(e.number(), refhost::errnum::DatabaseFile);
    EXPECT_NE(e.description().find("no database at"), std::string::npos) << e.description();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HostDatabase, OpenRejectsFilesThatAreNotHostDatabases) {
    TempFolder folder;
    const auto text = folder.file("notes.txt");
    // The loop tries three kinds of path: a text file, a valid SQLite file that lacks the host
    // schema, and the folder itself. Each must fail as DatabaseFile with the path in the message.
    std::ofstream(text) << std::string(2048, 'x');
    const auto plain = folder.file("plain.db");
    sqlite::Connection(plain.string(), sqlite::Connection::Mode::Create).exec("CREATE TABLE T (A)");

    for (const auto& path : {text, plain, folder.path()}) {
        const Error e = errorOf([&] { refhost::HostDatabase::Open(path); });
        EXPECT_EQ(e.number(), refhost::errnum::DatabaseFile) << path;
        EXPECT_NE(e.description().find(path.string()), std::string::npos) << e.description();
    }
}

TEST(HostDatabase, OpenReportsAnUnreadableFile) {
    // Root passes permission checks, so chmod 0 would not stop Open and the expectation would fail
    // for a reason unrelated to the code under test.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempFolder folder;
    const auto path = folder.file("host.db");
    refhost::HostDatabase::Create(path);
    ::chmod(path.c_str(), 0);
    const Error e = errorOf([&] { refhost::HostDatabase::Open(path); });
    EXPECT_EQ(e.number(), refhost::errnum::DatabaseFile);
}

class HostSchema : public test::HostDatabaseTest {};

TEST_F(HostSchema, MappingTableExistsWithAnIndexOnLdapId) {
    // Ordering by cid gives declaration order, so the comparison also fixes PersonNo as the first
    // column.
    auto columns = db->connection().prepare("SELECT name FROM pragma_table_info('LdapPersonSearch_MappingTable') ORDER BY cid");
    std::vector<std::string> names;
    while (columns.step()) names.push_back(columns.text(0));
    EXPECT_EQ(names, (std::vector<std::string>{"PersonNo", "LdapId"}));

    // Joining each index in the list with its info yields every column of every index on the
    // table. Exactly {"LdapId"} means one index, on that column alone.
    auto indexed = db->connection().prepare(
        "SELECT ii.name FROM pragma_index_list('LdapPersonSearch_MappingTable') il, pragma_index_info(il.name) ii");
    std::vector<std::string> indexedColumns;
    while (indexed.step()) indexedColumns.push_back(indexed.text(0));
    EXPECT_EQ(indexedColumns, (std::vector<std::string>{"LdapId"}));
}

TEST(SqliteTransaction, RollsBackUnlessCommitted) {
    TempFolder folder;
    sqlite::Connection db(folder.file("t.db").string(), sqlite::Connection::Mode::Create);
    db.exec("CREATE TABLE T (A)");
    {
        // This transaction leaves scope without commit, so its destructor rolls back the insert of
        // 1. Had it kept the row, group_concat would give "1,2" instead of "2".
        sqlite::Transaction tx(db);
        db.exec("INSERT INTO T VALUES (1)");
    }
    {
        sqlite::Transaction tx(db);
        db.exec("INSERT INTO T VALUES (2)");
        tx.commit();
    }
    auto select = db.prepare("SELECT group_concat(A) FROM T");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.text(0), "2");
    // Once both scopes have ended, no transaction may remain open on the connection.
    EXPECT_FALSE(db.inTransaction());
}

// A kept statement stays usable while its caller holds it, however many other
// texts pass through the connection's bounded cache meanwhile; a text in
// steady use keeps its prepared statement.
TEST(SqliteStatementCache, StatementsOutliveTheirPlaceInTheCache) {
    TempFolder folder;
    sqlite::Connection db(folder.file("t.db").string(), sqlite::Connection::Mode::Create);
    db.exec("CREATE TABLE T (A)");
    db.exec("INSERT INTO T VALUES (7)");
    // Bound and stepped only after the loop has run 100 other texts through the cache. Parameter 1
    // set to 7 matches the single row inserted above.
    auto held = db.cached("SELECT A FROM T WHERE A = ?");
    auto often = db.cached("SELECT count(*) FROM T");
    for (int n = 0; n < 100; ++n) {
        db.cached("SELECT " + std::to_string(n));
        // Comparing the shared pointers shows that the text used on every pass still maps to the
        // same prepared statement.
        EXPECT_EQ(db.cached("SELECT count(*) FROM T"), often) << "after " << n << " other texts";
    }
    held->bind(1, std::int64_t{7});
    ASSERT_TRUE(held->step());
    EXPECT_EQ(held->integer(0), 7);
    // Resetting after the step leaves the statement ready for its next caller.
    held->reset();
}
