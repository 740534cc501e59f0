// LookupValue keeps one prepared statement per condition shape and binds the
// conditions' string literals to it. Whatever the condition, the answer (or
// the error) must be what running the text as written gives.

#include "HostDataAccess.h"
#include "HostErrors.h"
#include "TempHost.h"

#include <gtest/gtest.h>

#include <string>

using namespace corv;
using corv::test::errorOf;

namespace {

constexpr const char* kTable = "LdapPersonSearch_MappingTable";

Variant one(const std::string& condition) { return Variant(Variant::Array{Variant(condition)}); }

class DataAccessReuseTest : public test::HostDatabaseTest {
protected:
    void SetUp() override {
        test::HostDatabaseTest::SetUp();
        access = std::make_shared<refhost::HostDataAccess>(db);
        access->ExecuteSql(std::string("INSERT INTO ") + kTable +
                           " (PersonNo, LdapId) VALUES (1, 'a'), (2, 'B'), (3, 'b''c'), (4, 'x?y'), (5, '--'), (6, 'A')");
    }

    // The statement run as written, outside the data access object.
    std::string direct(const std::string& expression, const std::string& condition) {
        auto select = db->connection().prepare("SELECT " + expression + " FROM " + kTable + " WHERE (" + condition +
                                               ") LIMIT 1");
        return select.step() ? select.value(0).text() : "<none>";
    }

    std::string lookedUp(const std::string& expression, const std::string& condition) {
        const Variant value = access->LookupValue(kTable, expression, one(condition));
        return value.isNull() ? "<none>" : value.text();
    }

    std::shared_ptr<refhost::HostDataAccess> access;
};

TEST_F(DataAccessReuseTest, AnswersAsTheTextAsWrittenDoes) {
    const char* conditions[] = {
        "LdapId = 'a'",
        "LdapId = 'b'",                       // same shape, another value
        "LdapId = 'b''c'",                    // doubled quote
        "LdapId = 'A' COLLATE NOCASE",
        "LdapId IN ('B', 'zz')",
        "LdapId LIKE 'b%' ESCAPE '\\'",
        "LdapId = 'x?y'",                     // a question mark inside a literal
        "LdapId = '--'",                      // a comment opener inside a literal
        "LdapId = 'zz' -- 'a'\n OR PersonNo = 2",
        "LdapId = 'zz' /* 'a' */ OR PersonNo = 6",
        "\"LdapId\" = 'a'",
        "[LdapId] = 'B'",
        "`LdapId` = 'A'",
        "LdapId = CAST(X'61' AS TEXT)",       // a blob literal stays as written
        "LdapId = x'61'",                     // text never equals a blob
        "LdapId = 'a' AND 1 = 1",
        "PersonNo = 3",                       // no literal at all
    };
    for (const char* condition : conditions) {
        for (const char* expression : {"PersonNo", "Count(PersonNo) As TotalCount"})
            EXPECT_EQ(lookedUp(expression, condition), direct(expression, condition)) << condition;
    }
}

TEST_F(DataAccessReuseTest, RepeatedLookupsFindEachValue) {
    const std::pair<const char*, int> ids[] = {{"a", 1}, {"B", 2}, {"b'c", 3}, {"x?y", 4}, {"--", 5}, {"A", 6}};
    for (int round = 0; round < 2; ++round) {
        for (const auto& [id, personNo] : ids)
            EXPECT_EQ(access->LookupValue(kTable, "PersonNo", one("LdapId = " + access->SqlText(id))).toInt32(),
                      personNo)
                << id;
        EXPECT_TRUE(access->LookupValue(kTable, "PersonNo", one("LdapId = 'missing'")).isNull());
    }
}

// A string in a place where SQLite reads it as a name, and a condition with a
// parameter of its own, are run as written: same answers, same errors.
TEST_F(DataAccessReuseTest, TextsThatCannotTakeParametersRunAsWritten) {
    access->ExecuteSql("CREATE TABLE Ids (LdapId TEXT)");
    access->ExecuteSql("INSERT INTO Ids VALUES ('B')");
    EXPECT_EQ(lookedUp("PersonNo", "LdapId IN 'Ids'"), "2");
    EXPECT_EQ(lookedUp("PersonNo", "LdapId = ?"), direct("PersonNo", "LdapId = ?"));  // NULL: no row
    const Error e = errorOf([&] { access->LookupValue(kTable, "PersonNo", one("LdapId IN 'LdapPersonSearch_MappingTable'")); });
    EXPECT_EQ(e.number(), refhost::errnum::Database);
    EXPECT_NE(e.description().find("sub-select returns 2 columns"), std::string::npos) << e.description();
    EXPECT_NE(errorOf([&] { access->LookupValue(kTable, "PersonNo", one("LdapId = 'open")); })
                  .description()
                  .find("unrecognized token"),
              std::string::npos);
}

// A kept statement follows the table when it changes, and holds no lock
// between look-ups, so another connection can write at once.
TEST_F(DataAccessReuseTest, KeptStatementsFollowTheSchemaAndHoldNoLock) {
    EXPECT_EQ(lookedUp("PersonNo", "LdapId = 'a'"), "1");

    auto other = reopen();
    other->connection().exec("INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (7, 'g')");
    EXPECT_EQ(lookedUp("PersonNo", "LdapId = 'g'"), "7");

    other->connection().exec("DROP TABLE LdapPersonSearch_MappingTable");
    const Error gone = errorOf([&] { access->LookupValue(kTable, "PersonNo", one("LdapId = 'a'")); });
    EXPECT_NE(gone.description().find("no such table"), std::string::npos) << gone.description();

    other->connection().exec("CREATE TABLE LdapPersonSearch_MappingTable (LdapId TEXT, PersonNo INTEGER)");
    other->connection().exec("INSERT INTO LdapPersonSearch_MappingTable VALUES ('a', 42)");
    EXPECT_EQ(lookedUp("PersonNo", "LdapId = 'a'"), "42");
}

}  // namespace
