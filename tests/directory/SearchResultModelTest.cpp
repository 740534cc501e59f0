/*
 * Tests LDAPSearchResult, LDAPSearchResults and StringCollection against rows built with the
 * scripted directory client helpers. Each LDAPSearchResult test builds one row of fields, loads it
 * through LoadFromRow, then checks attributes by name or by 1-based position. The
 * LDAPSearchResults tests feed ScriptedRows through LoadFromRows and check entry order,
 * replacement of earlier entries, and what survives a failed read. One parameterised fixture holds
 * both collections to the same out-of-range positions, and errors are compared by number.
 */
#include "ScriptedDirectoryClient.h"

#include "directory/LDAPSearchResults.h"
#include "directory/StringCollection.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace corv;
using namespace corv::test;

namespace {

// Returns the number of the Error the action throws, or 0 if it returns normally; exceptions of
// other types are not caught and reach the test framework.
std::int32_t ErrorNumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

// The row is moved into SingleRow, so callers pass a braced list of fields as a temporary.
LDAPSearchResult Load(Row row) {
    auto rows = SingleRow(std::move(row));
    LDAPSearchResult result;
    result.LoadFromRow(rows);
    return result;
}

// Copies each item's text in iteration order, so that a whole collection can be compared with a
// vector in one assertion.
std::vector<std::string> Texts(const OrderedCollection& collection) {
    std::vector<std::string> texts;
    for (const Variant& item : collection) texts.push_back(item.text());
    return texts;
}

}  // namespace

// --- LDAPSearchResult -------------------------------------------------------

TEST(LDAPSearchResult, NullFieldIsKeptAndCountsAsAttribute) {
    // An Absent field still becomes an attribute holding null, so the count is 2 and HasAttribute
    // is true, not 1 and false.
    auto result = Load({Text("sn", "Smith"), Absent("mail")});
    ASSERT_EQ(result.Attributes().Count(), 2);
    EXPECT_TRUE(result.Attributes().Item("mail").isNull());
    EXPECT_TRUE(result.HasAttribute("mail"));
    EXPECT_EQ(result["sn"].text(), "Smith");
}

TEST(LDAPSearchResult, NullFieldOfVariantTypeIsASingleNull) {
    // With field_type::Variant, an absent field gives a plain null rather than a collection.
    auto result = Load({Absent("telephoneNumber", field_type::Variant)});
    EXPECT_TRUE(result["telephoneNumber"].isNull());
}

TEST(LDAPSearchResult, MultiValuedFieldBecomesCollectionInArrayOrder) {
    // An array field becomes an OrderedCollection object whose positions are 1-based, so Item(1)
    // is the first array element.
    auto result = Load({Values("telephoneNumber", {Variant("555-0100"), Variant("555-0199")})});
    const Variant& item = result["telephoneNumber"];
    ASSERT_TRUE(item.isObject());
    auto values = item.objectAs<OrderedCollection>();
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->Count(), 2);
    EXPECT_EQ(values->Item(1).text(), "555-0100");
    EXPECT_EQ(values->Item(2).text(), "555-0199");
}

TEST(LDAPSearchResult, EmptyArrayGivesEmptyCollection) {
    // An empty array still yields a collection object with Count 0, not a null.
    auto result = Load({Values("mail", {})});
    auto values = result["mail"].objectAs<OrderedCollection>();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->Count(), 0);
}

TEST(LDAPSearchResult, RepeatedNameKeepsFirstFieldOnly) {
    // "SN" matches "sn" without regard to case, so the third field is dropped even though its kind
    // differs; Item(2) is then givenName's value.
    auto result = Load({Text("sn", "first"), Text("givenName", "Ann"), Values("SN", {Variant("second")})});
    EXPECT_EQ(Texts(result.AttributeNames()), (std::vector<std::string>{"sn", "givenName"}));
    ASSERT_EQ(result.Attributes().Count(), 2);
    EXPECT_EQ(result["sn"].text(), "first");
    EXPECT_EQ(result.Attributes().Item(2).text(), "Ann");
}

TEST(LDAPSearchResult, HasAttributeIgnoresCase) {
    auto result = Load({Text("sn", "Smith")});
    EXPECT_TRUE(result.HasAttribute("SN"));
    EXPECT_TRUE(result.HasAttribute("Sn"));
    // Names are matched whole: the prefix "s" and the empty name are not found.
    EXPECT_FALSE(result.HasAttribute("s"));
    EXPECT_FALSE(result.HasAttribute(""));
    // Indexing a missing name throws InvalidArgument, where HasAttribute returns false.
    EXPECT_EQ(ErrorNumberOf([&] { (void)result["mail"]; }), errc::InvalidArgument);
}

TEST(LDAPSearchResult, NamesKeepTheRowsSpelling) {
    auto result = Load({Text("GivenName", "Ann")});
    // A lookup in any case returns the name as the row spelt it.
    EXPECT_EQ(result.AttributeNames().Item("givenname").text(), "GivenName");
}

TEST(LDAPSearchResult, VariantFieldThatIsNotAnArrayRaisesTypeMismatch) {
    // A Variant field holding a single value instead of an array makes the whole load throw
    // TypeMismatch.
    auto rows = SingleRow({Text("sn", "Smith"), {"mail", field_type::Variant, Variant("a@example.com")}});
    LDAPSearchResult result;
    EXPECT_EQ(ErrorNumberOf([&] { result.LoadFromRow(rows); }), errc::TypeMismatch);
}

TEST(LDAPSearchResult, LoadingAgainReplacesEverything) {
    // Two scripted rows, with no failure position or error given, unlike the failing-read test
    // below.
    auto rows = ScriptedRows({{Text("sn", "Smith"), Text("mail", "s@example.com")}, {Text("cn", "Ann")}},
                             std::nullopt, std::nullopt, std::make_shared<int>(0));
    LDAPSearchResult result;
    result.LoadFromRow(rows);
    rows.MoveNext();
    // The second load, after MoveNext, must drop sn and mail from the first row entirely, not
    // merge them with cn.
    result.LoadFromRow(rows);
    EXPECT_EQ(Texts(result.AttributeNames()), std::vector<std::string>{"cn"});
    EXPECT_FALSE(result.HasAttribute("sn"));
    EXPECT_EQ(result.Attributes().Count(), 1);
}

// --- LDAPSearchResults ------------------------------------------------------

TEST(LDAPSearchResults, NoRowsGiveNoEntries) {
    ScriptedRows rows({}, std::nullopt, std::nullopt, std::make_shared<int>(0));
    LDAPSearchResults results;
    // With no rows, LoadFromRows produces zero entries.
    results.LoadFromRows(rows);
    EXPECT_EQ(results.Count(), 0);
}

TEST(LDAPSearchResults, OneEntryPerRowInRowOrderReplacingOldEntries) {
    LDAPSearchResults results;
    // This entry is discarded by the load, so the count afterwards is 3, not 4.
    results.Add(std::make_shared<LDAPSearchResult>());
    ScriptedRows rows({{Text("sn", "Adams")}, {Text("sn", "Baker")}, {Text("sn", "Clark")}}, std::nullopt,
                      std::nullopt, std::make_shared<int>(0));
    results.LoadFromRows(rows);
    ASSERT_EQ(results.Count(), 3);
    std::vector<std::string> names;
    for (const auto& entry : results) names.push_back((*entry)["sn"].text());
    EXPECT_EQ(names, (std::vector<std::string>{"Adams", "Baker", "Clark"}));
    // Item is 1-based: position 2 is the second row.
    EXPECT_EQ((*results.Item(2))["sn"].text(), "Baker");
}

TEST(LDAPSearchResults, FailureWhileReadingReachesCallerAndKeepsOldEntries) {
    LDAPSearchResults results;
    results.Add(std::make_shared<LDAPSearchResult>());
    // The read fails at position 1 with this Error; the caller gets its number unchanged, and the
    // single entry added earlier is still the only one.
    ScriptedRows rows({{Text("sn", "Adams")}, {Text("sn", "Baker")}}, 1,
                      Error(directory_failure::GeneralFailure, "LDAP client", "undefined attribute type"),
                      std::make_shared<int>(0));
    EXPECT_EQ(ErrorNumberOf([&] { results.LoadFromRows(rows); }), directory_failure::GeneralFailure);
    EXPECT_EQ(results.Count(), 1);
}

TEST(LDAPSearchResults, RemoveMovesLaterEntriesUp) {
    LDAPSearchResults results;
    auto first = std::make_shared<LDAPSearchResult>();
    auto second = std::make_shared<LDAPSearchResult>();
    results.Add(first);
    results.Add(second);
    // Removing position 1 moves the second entry into position 1; the check compares pointer
    // identity.
    results.Remove(1);
    ASSERT_EQ(results.Count(), 1);
    EXPECT_EQ(results.Item(1), second);
}

// Parameterised by a position; each test first fills its collection with two items.
class PositionOutOfRange : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(PositionOutOfRange, ResultsItemAndRemoveRaiseSubscriptOutOfRange) {
    LDAPSearchResults results;
    results.Add(std::make_shared<LDAPSearchResult>());
    results.Add(std::make_shared<LDAPSearchResult>());
    EXPECT_EQ(ErrorNumberOf([&] { (void)results.Item(GetParam()); }), errc::SubscriptOutOfRange);
    EXPECT_EQ(ErrorNumberOf([&] { results.Remove(GetParam()); }), errc::SubscriptOutOfRange);
    // A rejected Item or Remove leaves both items in place.
    EXPECT_EQ(results.Count(), 2);
}

TEST_P(PositionOutOfRange, StringCollectionItemAndRemoveRaiseSubscriptOutOfRange) {
    StringCollection strings;
    strings.Add("sn");
    strings.Add("mail");
    EXPECT_EQ(ErrorNumberOf([&] { (void)strings.Item(GetParam()); }), errc::SubscriptOutOfRange);
    EXPECT_EQ(ErrorNumberOf([&] { strings.Remove(GetParam()); }), errc::SubscriptOutOfRange);
    EXPECT_EQ(strings.Count(), 2);
}

// -1 and 0 lie before the 1-based first position; 3 is one past the last of two items.
INSTANTIATE_TEST_SUITE_P(BeforeFirstAndAfterLast, PositionOutOfRange, ::testing::Values(-1, 0, 3));

// --- StringCollection -------------------------------------------------------

TEST(StringCollection, KeepsOrderAndRemoveMovesLaterItemsUp) {
    StringCollection strings;
    strings.Add("givenName");
    // The empty string is kept as an ordinary item at position 2.
    strings.Add("");
    strings.Add("sn");
    ASSERT_EQ(strings.Count(), 3);
    EXPECT_EQ(strings.Item(2), "");
    strings.Remove(2);
    ASSERT_EQ(strings.Count(), 2);
    EXPECT_EQ(strings.Item(2), "sn");
    std::vector<std::string> walked;
    for (const Variant& item : strings) walked.push_back(item.text());
    EXPECT_EQ(walked, (std::vector<std::string>{"givenName", "sn"}));
}

TEST(StringCollection, ClearEmptiesAndCollectionStaysUsable) {
    StringCollection strings;
    strings.Add("sn");
    strings.Add("mail");
    // After Clear, the next Add starts again from position 1.
    strings.Clear();
    EXPECT_EQ(strings.Count(), 0);
    strings.Add("cn");
    EXPECT_EQ(strings.Item(1), "cn");
}

TEST(StringCollection, SameTextTwiceIsTwoItems) {
    StringCollection strings;
    strings.Add("sn");
    // Add does not drop duplicates.
    strings.Add("sn");
    EXPECT_EQ(strings.Count(), 2);
}
