/*
 * Tests HostDataAccess on the fixture's database. SqlText must turn any text into a literal that
 * SQLite reads back unchanged as text. LookupValue must give the first matching value or Null,
 * with its conditions joined by AND, and DeleteRows must remove only matching rows. Failures must
 * come out as Database errors carrying SQLite's message, or as BadTableName for names that are not
 * plain identifiers. Results are checked with Count(*) look-ups through the same object or with
 * statements run directly on db's connection.
 */
#include "HostDataAccess.h"
#include "HostErrors.h"
#include "TempHost.h"

#include <gtest/gtest.h>

using namespace corv;
using corv::test::errorOf;

namespace {

class DataAccessTest : public test::HostDatabaseTest {
protected:
    void SetUp() override {
        test::HostDatabaseTest::SetUp();
        access = std::make_shared<refhost::HostDataAccess>(db);
    }

    // Counting goes through LookupValue itself, so each count also exercises the WHERE building
    // under test; the Empty default stands for no conditions and counts every row.
    Variant count(const std::string& table, const Variant& conditions = Variant()) {
        return access->LookupValue(table, "Count(*)", conditions);
    }

    std::shared_ptr<refhost::HostDataAccess> access;
};

// Wraps one condition in a one-element array, the list form LookupValue and DeleteRows take; a
// bare text is accepted too.
Variant one(const std::string& condition) { return Variant(Variant::Array{Variant(condition)}); }

struct AwkwardText {
    const char* name;
    std::string text;
};

// gtest prints a parameter through PrintTo, so only the name shows in failure output, not texts
// holding NUL bytes or control characters.
void PrintTo(const AwkwardText& text, std::ostream* out) { *out << text.name; }

// gtest runs ReadsBackAsExactlyTheText once for each AwkwardText below, each time on a new fixture
// with its own SetUp.
class SqlTextRoundTrip : public DataAccessTest, public ::testing::WithParamInterface<AwkwardText> {};

}  // namespace

TEST_P(SqlTextRoundTrip, ReadsBackAsExactlyTheText) {
    const std::string& text = GetParam().text;
    const std::string literal = access->SqlText(text);

    // Selecting the literal together with its typeof checks both the exact bytes, embedded NULs
    // included, and that SQLite takes it as text rather than, say, a blob.
    auto select = db->connection().prepare("SELECT " + literal + ", typeof(" + literal + ")");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.text(0), text);
    EXPECT_EQ(select.text(1), "text");

    // The way the mapping table uses it: stored with ExecuteSql, found with a condition.
    access->ExecuteSql("INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (7," + literal + ")");
    // A count of 1 shows that the literal used in a condition matches the stored value exactly.
    EXPECT_EQ(count("LdapPersonSearch_MappingTable", one("LdapId = " + literal)).toInt32(), 1);
    EXPECT_EQ(access->LookupValue("LdapPersonSearch_MappingTable", "LdapId", one("PersonNo=7")).text(), text);
    // The total of 1 shows that the Injection texts ran no further statement alongside the insert.
    EXPECT_EQ(count("LdapPersonSearch_MappingTable").toInt32(), 1) << "nothing else was run";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SqlTextRoundTrip,
    ::testing::Values(AwkwardText{"Empty", ""}, AwkwardText{"Plain", "jsmith"},
                      AwkwardText{"Quote", "O'Brien"}, AwkwardText{"Quotes", "''''"},
                      AwkwardText{"DoubleQuote", "say \"hi\""}, AwkwardText{"Backslash", "DOMAIN\\user\\"},
                      AwkwardText{"Nul", std::string("a") + '\0' + "b"}, AwkwardText{"OnlyNul", std::string(1, '\0')},
                      AwkwardText{"Newline", "line1\r\nline2\n"}, AwkwardText{"NonAscii", "J\xC3\xBCrgen \xE6\x9D\xB1 \xF0\x9F\x98\x80"},
                      AwkwardText{"Injection", "'; DROP TABLE LdapPersonSearch_MappingTable;--"},
                      AwkwardText{"NulInjection", std::string("x'") + '\0' + "'; DROP TABLE Persons;--"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataAccessTest, LookupValueGivesTheFirstMatchingValueOrNull) {
    // Two rows share LdapId 'b', which lets the aggregate below count more than one.
    access->ExecuteSql("INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (10, 'a'), (11, 'b'), (12, 'b')");

    EXPECT_TRUE(access->LookupValue("LdapPersonSearch_MappingTable", "PersonNo", one("LdapId='zzz'")).isNull());
    const Variant personNo = access->LookupValue("LdapPersonSearch_MappingTable", "PersonNo", one("LdapId='a'"));
    EXPECT_EQ(personNo.type(), VarType::Int32);
    EXPECT_EQ(personNo.toInt32(), 10);

    // An aggregate with an alias also works as the expression: it counts the two 'b' rows, giving
    // 2.
    const Variant total = access->LookupValue("LdapPersonSearch_MappingTable", "Count(PersonNo) As TotalCount",
                                              one("LdapId = 'b'"));
    EXPECT_EQ(total.toInt32(), 2);
    EXPECT_EQ(count("LdapPersonSearch_MappingTable", one("LdapId = 'zzz'")).toInt32(), 0);

    // Conditions are joined with AND, each in parentheses; blank ones are left out.
    const Variant both(Variant::Array{Variant("LdapId = 'b' OR LdapId = 'a'"), Variant(""), Variant("PersonNo > 10")});
    // The blank middle condition is left out; the other two keep PersonNo 11 and 12 but not 10,
    // giving 2.
    EXPECT_EQ(count("LdapPersonSearch_MappingTable", both).toInt32(), 2);
    // An empty array adds no conditions, so all 3 rows are counted, while a bare text acts as one
    // condition.
    EXPECT_EQ(count("LdapPersonSearch_MappingTable", Variant(Variant::Array{})).toInt32(), 3);
    EXPECT_EQ(count("LdapPersonSearch_MappingTable", Variant("PersonNo = 11")).toInt32(), 1);
}

TEST_F(DataAccessTest, DeleteRowsRemovesOnlyMatchingRows) {
    // A negative PersonNo is included so that a condition with a minus sign is also tested;
    // deleting PersonNo=99 matches nothing and must leave the count unchanged.
    access->ExecuteSql("INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (1234, 'a'), (1234, 'b'), (-5, 'c')");
    access->DeleteRows("LdapPersonSearch_MappingTable", one("PersonNo=1234"));
    EXPECT_EQ(count("LdapPersonSearch_MappingTable").toInt32(), 1);
    access->DeleteRows("LdapPersonSearch_MappingTable", one("PersonNo=99"));
    EXPECT_EQ(count("LdapPersonSearch_MappingTable").toInt32(), 1);
    access->DeleteRows("LdapPersonSearch_MappingTable", one("PersonNo=-5"));
    EXPECT_EQ(count("LdapPersonSearch_MappingTable").toInt32(), 0);
}

TEST_F(DataAccessTest, FailuresCarrySqlitesMessage) {
    struct Case {
        const char* name;
        std::function<void()> action;
        const char* message;
    };
    // Each action must throw an Error numbered Database, with HostDataAccess's source and SQLite's
    // message. The last two cases show that a second statement, whether after a semicolon or after
    // a NUL byte, is refused rather than run.
    const Case cases[] = {
        {"missing table", [&] { access->ExecuteSql("INSERT INTO Nope (A) VALUES (1)"); }, "no such table: Nope"},
        {"syntax", [&] { access->ExecuteSql("SELEKT 1"); }, "near \"SELEKT\": syntax error"},
        {"lookup column", [&] { access->LookupValue("LdapPersonSearch_MappingTable", "Bogus", Variant()); }, "no such column: Bogus"},
        {"delete condition", [&] { access->DeleteRows("LdapPersonSearch_MappingTable", one("Bogus = 1")); }, "no such column: Bogus"},
        {"two statements", [&] { access->ExecuteSql("DELETE FROM Persons; DROP TABLE Persons"); }, "only one SQL statement"},
        {"nul in statement", [&] { access->ExecuteSql(std::string("DELETE FROM Persons") + '\0' + "; DROP TABLE Persons"); }, "NUL byte"},
    };
    for (const Case& c : cases) {
        const Error e = errorOf(c.action);
        EXPECT_EQ(e.number(), refhost::errnum::Database) << c.name;
        EXPECT_EQ(e.source(), refhost::kSource) << c.name;
        EXPECT_NE(e.description().find(c.message), std::string::npos) << c.name << ": " << e.description();
    }
    // Counting Persons without errorOf would throw on a missing table, so a plain 0 here proves no
    // DROP TABLE from the cases above was run.
    EXPECT_EQ(count("Persons").toInt32(), 0) << "the Persons table is still there";
}

TEST_F(DataAccessTest, TableNamesMustBePlainIdentifiers) {
    // Each name must give BadTableName from both DeleteRows and LookupValue: an empty name,
    // trailing statements or clauses, a leading digit, a quoted name and a schema-qualified name.
    for (const char* table : {"", "Persons; DROP TABLE Persons", "Persons WHERE 1", "1abc", "\"Persons\"", "main.Persons"}) {
        const Error e = errorOf([&] { access->DeleteRows(table, one("1 = 1")); });
        EXPECT_EQ(e.number(), refhost::errnum::BadTableName) << table;
        EXPECT_EQ(errorOf([&] { access->LookupValue(table, "1", Variant()); }).number(), refhost::errnum::BadTableName);
    }
    // The real table name passes, and "_x1", a legal identifier that names no table, fails with
    // Database rather than BadTableName, so leading underscores and later digits are accepted.
    EXPECT_NO_THROW(access->LookupValue("LdapPersonSearch_MappingTable", "1", Variant()));
    // A plain but unknown name is the database's error, not a name error.
    EXPECT_EQ(errorOf([&] { access->LookupValue("_x1", "1", Variant()); }).number(), refhost::errnum::Database);
}
