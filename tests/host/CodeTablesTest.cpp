/*
 * Checks the seeded code tables of a host database through HostCodeTables. Each test reads a
 * table's XML document, flattens the children of its document element into code and number rows,
 * and compares them with expected codes or with the two lookups CodeFromValueNo and
 * ValueNoFromCode. SetUp builds the tables object on the database the base fixture's SetUp
 * provides.
 */
#include "HostCodeTables.h"
#include "TempHost.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <set>

using namespace corv;

namespace {

struct Row {
    std::string code;
    std::int32_t valueNo;
};

class CodeTablesTest : public test::HostDatabaseTest {
protected:
    void SetUp() override {
        test::HostDatabaseTest::SetUp();
        tables = std::make_shared<refhost::HostCodeTables>(db);
    }

    // The rows as a picker reads them: every child of the document element.
    std::vector<Row> rows(std::int16_t table) {
        auto document = tables->GetCodeTable(table);
        std::vector<Row> result;
        // A row missing its ValueCode or ValueNo child reads as an empty code or as number 0,
        // since those are what pugixml's text getters give for absent nodes.
        for (auto row : document->document_element().children())
            result.push_back({row.child("ValueCode").text().get(), row.child("ValueNo").text().as_int()});
        return result;
    }

    // Duplicate codes collapse in the set and row order is lost, so tests using this check only
    // which codes are present.
    std::set<std::string> codes(std::int16_t table) {
        std::set<std::string> result;
        for (const Row& row : rows(table)) result.insert(row.code);
        return result;
    }

    std::shared_ptr<refhost::HostCodeTables> tables;
};

}  // namespace

TEST_F(CodeTablesTest, StatesHoldEveryStateTheDistrictAndTheTerritories) {
    const std::set<std::string> states = {
        "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS", "KY",
        "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND",
        "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};
    // A repeated code in the literal list would collapse in the set, so this confirms the list
    // names 50 distinct states before it is relied on.
    ASSERT_EQ(states.size(), 50u);
    std::set<std::string> expected = states;
    // Seven more codes make 57 in all, and comparing whole sets demands exactly these codes with
    // no extras.
    expected.insert({"DC", "AS", "GU", "MP", "PR", "VI", "UM"});
    EXPECT_EQ(codes(59), expected);
}

TEST_F(CodeTablesTest, PhoneAndMiscNumberTypesAreSeeded) {
    const auto phones = codes(69);
    for (const char* type : {"Home", "Work", "Cell", "Fax", "Pager"}) EXPECT_TRUE(phones.count(type)) << type;
    const auto misc = codes(86);
    for (const char* type : {"Employee ID", "Badge Number", "Student Number"}) EXPECT_TRUE(misc.count(type)) << type;
    // 12345 is used as a table number with no rows; even then the returned document must keep a
    // root element.
    EXPECT_TRUE(rows(12345).empty());
    EXPECT_TRUE(tables->GetCodeTable(12345)->document_element()) << "an empty table still has its root";
}

TEST_F(CodeTablesTest, RowsComeInValueNoOrderAndLookUpBothWays) {
    for (std::int16_t table : {std::int16_t{59}, std::int16_t{69}, std::int16_t{86}}) {
        const auto all = rows(table);
        ASSERT_FALSE(all.empty());
        // Starting from 0, every number must be positive and each must exceed the one before, so
        // the numbers strictly increase.
        std::int32_t previous = 0;
        std::set<std::int32_t> numbers;
        for (const Row& row : all) {
            EXPECT_GT(row.valueNo, previous) << table;
            previous = row.valueNo;
            numbers.insert(row.valueNo);
            // Each row must round-trip both ways, so within a table every code maps to exactly one
            // number and back.
            EXPECT_EQ(tables->CodeFromValueNo(table, Variant(row.valueNo)).text(), row.code);
            EXPECT_EQ(tables->ValueNoFromCode(table, row.code).toInt32(), row.valueNo);
        }
        EXPECT_FALSE(numbers.count(0)) << "0 stands for no value";
    }
}

TEST_F(CodeTablesTest, UnknownOrOddLookups) {
    // Whatever number CA has, the lower-case code, that number as decimal text and as a 16-bit
    // integer must all lead to the same number or back to "CA".
    const std::int32_t ca = tables->ValueNoFromCode(59, "CA").toInt32();
    EXPECT_EQ(tables->ValueNoFromCode(59, "ca").toInt32(), ca) << "codes compare without regard to case";
    EXPECT_EQ(tables->CodeFromValueNo(59, Variant(std::to_string(ca))).text(), "CA") << "a numeric text";
    EXPECT_EQ(tables->CodeFromValueNo(59, Variant(std::int16_t(ca))).text(), "CA");

    // An unknown code, an empty code and a quoted text with OR all give 0 of type Int32, not Null.
    const Variant unknown = tables->ValueNoFromCode(59, "Atlantis");
    EXPECT_EQ(unknown.type(), VarType::Int32);
    EXPECT_EQ(unknown.toInt32(), 0);
    EXPECT_EQ(tables->ValueNoFromCode(59, "").toInt32(), 0);
    EXPECT_EQ(tables->ValueNoFromCode(59, "CA' OR '1'='1").toInt32(), 0);

    // Each value here names no row, being an unused number, 0, Empty, Null, non-numeric text, a
    // fraction or a number beyond 32 bits, so CodeFromValueNo must return Null for it.
    for (const Variant& value : {Variant(std::int32_t{9999}), Variant(std::int32_t{0}), Variant(), Variant::null(),
                                 Variant("abc"), Variant(1.5), Variant(1e12)})
        EXPECT_TRUE(tables->CodeFromValueNo(59, value).isNull()) << value.text();
}
