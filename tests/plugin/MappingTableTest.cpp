// The mapping table statements as the host's data access object receives them.

#include "SearchTestSupport.h"

#include "plugin/MappingTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corv::test {
namespace {

// Checks how MappingTable turns its four operations into calls on the host's data access fake,
// using the fake's ordered call log and its stored mapping rows. IsImported and GetMappedPersonNo
// first pass the id through SqlText and then run one LookupValue. AddMapping quotes the id and
// then sends one ExecuteSql INSERT. RemoveMapping sends a single DeleteRows keyed by person
// number. A database error set on the fake must come out of every one of the four operations
// unchanged.
class MappingTableTest : public testing::Test {
protected:
    SearchFixture f;
    // Members initialize in declaration order, so f must stay declared above table, whose
    // constructor dereferences f.host.
    MappingTable table{*f.host};

    const std::vector<DataAccessCall>& Calls() { return f.host->database().Calls(); }
};

TEST_F(MappingTableTest, IsImportedCountsRowsOfTheId) {
    f.host->database().AddMappingRow(7, "jsmith");

    EXPECT_TRUE(table.IsImported("jsmith"));

    // The id is quoted through SqlText first, then used in one LookupValue that counts the rows
    // holding that id.
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].operation, "SqlText");
    EXPECT_EQ(Calls()[0].text, "jsmith");
    EXPECT_EQ(Calls()[1].operation, "LookupValue");
    EXPECT_EQ(Calls()[1].table, "LdapPersonSearch_MappingTable");
    EXPECT_EQ(Calls()[1].expression, "Count(PersonNo) As TotalCount");
    // This condition has blanks around '=' and GetMappedPersonNo's has none; the expected texts
    // pin each form exactly.
    EXPECT_EQ(Calls()[1].conditions, (std::vector<std::string>{"LdapId = 'jsmith'"}));
    // One data access object per operation: one here, and two after the two AddMapping calls
    // below.
    EXPECT_EQ(f.host->DataAccessCount(), 1);
}

TEST_F(MappingTableTest, IsImportedFalseWithoutRowsTrueWithTwo) {
    EXPECT_FALSE(table.IsImported("jsmith"));
    f.host->database().AddMappingRow(7, "jsmith");
    f.host->database().AddMappingRow(8, "jsmith");
    // Zero rows gives false, and two rows of one id still give true, so the count is not compared
    // with exactly one.
    EXPECT_TRUE(table.IsImported("jsmith"));
}

TEST_F(MappingTableTest, GetMappedPersonNoReturnsTheLookedUpValue) {
    f.host->database().AddMappingRow(1234, "jsmith");

    const Variant personNo = table.GetMappedPersonNo("jsmith");

    // The person number comes back as a 32-bit integer variant, although the fake keeps person
    // numbers as 64-bit values.
    EXPECT_EQ(personNo.type(), VarType::Int32);
    EXPECT_EQ(personNo.toInt32(), 1234);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].expression, "PersonNo");
    EXPECT_EQ(Calls()[1].conditions, (std::vector<std::string>{"LdapId='jsmith'"}));
}

TEST_F(MappingTableTest, AddMappingStatement) {
    table.AddMapping(1234, "jsmith");
    // A negative person number is written as a plain signed literal with no quotes, unlike the id.
    table.AddMapping(-5, "neg");

    std::vector<std::string> statements;
    for (const auto& call : Calls())
        if (call.operation == "ExecuteSql") statements.push_back(call.text);
    EXPECT_EQ(statements,
              (std::vector<std::string>{"INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (1234,'jsmith')",
                                        "INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (-5,'neg')"}));
    EXPECT_EQ(f.host->database().MappingRows(),
              (std::vector<std::pair<std::int64_t, std::string>>{{1234, "jsmith"}, {-5, "neg"}}));
    EXPECT_EQ(f.host->DataAccessCount(), 2);
}

TEST_F(MappingTableTest, RemoveMappingDeletesEveryRowOfThePerson) {
    f.host->database().AddMappingRow(1234, "a");
    f.host->database().AddMappingRow(1234, "b");
    f.host->database().AddMappingRow(99, "c");

    table.RemoveMapping(1234);
    // A person with no rows still gets its DeleteRows call and raises no error.
    table.RemoveMapping(4321);  // no row: nothing happens

    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].operation, "DeleteRows");
    EXPECT_EQ(Calls()[0].table, "LdapPersonSearch_MappingTable");
    EXPECT_EQ(Calls()[0].conditions, (std::vector<std::string>{"PersonNo=1234"}));
    EXPECT_EQ(Calls()[1].conditions, (std::vector<std::string>{"PersonNo=4321"}));
    // Both rows of 1234 are gone whatever their ids, so the delete matches on PersonNo alone; 99
    // is untouched.
    EXPECT_EQ(f.host->database().MappingRows(), (std::vector<std::pair<std::int64_t, std::string>>{{99, "c"}}));
}

TEST_F(MappingTableTest, QuotesReachTheDatabaseOnlyThroughSqlText) {
    const std::string id = "O'Brien'); DROP TABLE LdapPersonSearch_MappingTable; --";

    table.AddMapping(7, id);

    EXPECT_EQ(Calls()[0].operation, "SqlText");
    EXPECT_EQ(Calls()[0].text, id);  // the raw text, quoted by the host alone
    // The quoting doubles each apostrophe, so the whole id stays inside one SQL string literal:
    // O'Brien' becomes O''Brien''.
    EXPECT_EQ(Calls()[1].text,
              "INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES "
              "(7,'O''Brien''); DROP TABLE LdapPersonSearch_MappingTable; --')");
    // Lookups quote the same way, so the stored id is found again and maps back to 7.
    EXPECT_TRUE(table.IsImported(id));
    EXPECT_EQ(table.GetMappedPersonNo(id).toInt32(), 7);
}

TEST_F(MappingTableTest, IdsWithNulAndNonAsciiRoundTrip) {
    using namespace std::string_literals;
    for (const std::string& id : {"x\0y"s, "Müller 李"s}) {
        table.AddMapping(11, id);
        EXPECT_TRUE(table.IsImported(id));
    }
    // The id x\0y does not match plain x, so an id is not cut at an embedded NUL.
    EXPECT_FALSE(table.IsImported("x"));
}

TEST_F(MappingTableTest, DatabaseFailuresReachTheCaller) {
    f.host->database().FailWith(Error(-2147217900, "Host database", "disk I/O error"));

    for (auto operation : std::vector<std::function<void()>>{
             [&] { table.IsImported("x"); }, [&] { table.GetMappedPersonNo("x"); },
             [&] { table.AddMapping(1, "x"); }, [&] { table.RemoveMapping(1); }}) {
        try {
            operation();
            // Reached only if the operation returned normally instead of throwing.
            ADD_FAILURE() << "expected the database error";
        } catch (const Error& error) {
            EXPECT_EQ(error.description(), "disk I/O error");
        }
    }
}

}  // namespace
}  // namespace corv::test
