// One <Result> per listed entry: element order, the four filled values, and
// values that need escaping or cannot be carried by XML at all.

#include "SearchTestSupport.h"

#include "plugin/AttributeText.h"
#include "plugin/ResultListWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace corv::test {
namespace {

using namespace std::string_literals;

// Tests ResultListWriter::BuildResultNode, which appends one Result element per directory entry to
// a document started from EmptyResultsXml, and AttributeValueToText, which turns one attribute
// value into text. Parameterized cases put awkward last names through the node, then save and
// reparse the whole document. RowTextTest checks that FirstText, reading a raw row, gives the same
// text or error number as AttributeValueToText on the entry built from that row. The constant
// lists the twenty-one children each Result must have, in document order.
const std::vector<std::string> kResultChildren = {
    "AttachmentNo", "PersonNo",   "Indicators", "IsAdult",    "FirstName",   "MiddleName",  "LastName", "Suffix",
    "Address",      "Sex",        "RaceNo",     "DOB",        "Height",      "Weight",      "HairTypeNo",
    "EyesTypeNo",   "BuildTypeNo", "License",   "LicState",   "SIDNbr",      "SSN"};

class ResultDocumentTest : public testing::Test {
protected:
    SearchFixture f;
    pugi::xml_document owner;

    void SetUp() override {
        // An SSN attribute is configured, so the first test shows the SSN child stays empty even
        // when the entry carries ssn.
        f.prefs->SetText("SSNAttr", "ssn");
        f.Configure();
        const std::string empty = ResultListWriter::EmptyResultsXml();
        // Each test starts from the empty list document, and every built node is appended under
        // its root.
        ASSERT_TRUE(owner.load_string(empty.c_str()));
    }

    pugi::xml_node Build(Row row) {
        // A writer is made per call from the current settings, so a Configure made later in a test
        // takes effect.
        return ResultListWriter(f.Settings()).BuildResultNode(*Entry(std::move(row)), owner);
    }

    // Only the last name varies; the id, first name and address attributes are fixed.
    pugi::xml_node BuildWithLastName(DirectoryField lastName) {
        return Build({Text("sAMAccountName", "jdoe"), Text("givenName", "Jo"), std::move(lastName),
                      Text("streetAddress", "1 Main St")});
    }
};

TEST_F(ResultDocumentTest, ChildrenInOrderWithFourValuesAndIsAdult) {
    const pugi::xml_node result = Build({Text("sAMAccountName", "jdoe"), Text("givenName", "Jo"),
                                         Text("sn", "Doe"), Text("streetAddress", "1 Main St"),
                                         Text("ssn", "123-45-6789")});

    EXPECT_EQ(result.parent(), owner.document_element());
    EXPECT_STREQ(result.name(), "Result");
    std::vector<std::string> names;
    for (pugi::xml_node child : result.children()) {
        ASSERT_EQ(child.type(), pugi::node_element) << "whitespace between elements must not be kept";
        names.push_back(child.name());
    }
    EXPECT_EQ(names, kResultChildren);
    for (const auto& name : kResultChildren) {
        std::string expected;
        if (name == "PersonNo") expected = "jdoe";
        if (name == "FirstName") expected = "Jo";
        if (name == "LastName") expected = "Doe";
        if (name == "Address") expected = "1 Main St";
        // IsAdult comes out as 1 although the entry carries no such attribute.
        if (name == "IsAdult") expected = "1";
        EXPECT_EQ(result.child(name.c_str()).text().get(), expected) << name;  // SSN stays empty
    }
}

TEST_F(ResultDocumentTest, AppendsAsTheLastChild) {
    BuildWithLastName(Text("sn", "First"));
    BuildWithLastName(Text("sn", "Second"));

    // The second node's LastName is on the last child, so nodes are appended rather than put in
    // front.
    EXPECT_STREQ(owner.document_element().last_child().child("LastName").text().get(), "Second");
}

struct ValueCase {
    std::string name;
    DirectoryField lastName;
    std::string expected;
};

// Gives gtest the case name for failure output instead of a dump of the struct's bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ResultValueTest : public ResultDocumentTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(ResultValueTest, LastNameReadsBackAsTheValue) {
    const pugi::xml_node result = BuildWithLastName(GetParam().lastName);
    EXPECT_EQ(result.child("LastName").text().get(), GetParam().expected);
    // The document as a whole still reads back.
    std::ostringstream xml;
    // Saving and reloading shows that the escaped or dropped characters still leave XML that
    // parses.
    owner.save(xml);
    pugi::xml_document reread;
    EXPECT_TRUE(reread.load_string(xml.str().c_str()));
}

// $1 to $4 are the template's placeholders, so a value containing them must not be filled a second
// time; control characters are removed, while tab and line feed stay and CR LF becomes LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultValueTest,
    testing::Values(
        ValueCase{"Apostrophe", Text("sn", "O'Brien"), "O'Brien"},
        ValueCase{"MarkupCharacters", Text("sn", "A & B <C> \"D\""), "A & B <C> \"D\""},
        ValueCase{"LooksLikeAnEntity", Text("sn", "&amp;"), "&amp;"},
        ValueCase{"MultiValuedGivesItsFirst", Values("sn", {Variant("Doe"), Variant("Smith")}), "Doe"},
        ValueCase{"NullGivesEmpty", Absent("sn"), ""},
        ValueCase{"ControlCharactersDropped", Text("sn", "Do\x01" "e\x1F\0!"s), "Doe!"},
        ValueCase{"NoncharactersDropped", Text("sn", "Do\xEF\xBF\xBE" "e\xEF\xBF\xBF"), "Doe"},
        ValueCase{"TabAndLineFeedKept", Text("sn", "Doe\tJr\nII"), "Doe\tJr\nII"},
        ValueCase{"CrLfBecomesLf", Text("sn", "Doe\r\nJr"), "Doe\nJr"},
        ValueCase{"NonAsciiKept", Text("sn", "Müller 李"), "Müller 李"},
        ValueCase{"PlaceholderInAValueStaysAsItIs", Text("sn", "$4 and $1"), "$4 and $1"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ResultDocumentTest, EmptyAddressSettingLeavesAddressEmpty) {
    f.prefs->SetText("AddressAttr", "");
    f.Configure();

    // The entry's attributes are not consulted for the address at all.
    const pugi::xml_node result = Build({Text("sAMAccountName", "jdoe"), Text("givenName", "Jo"), Text("sn", "Doe")});

    EXPECT_STREQ(result.child("Address").text().get(), "");
    // The Address element is still present, only empty.
    EXPECT_TRUE(result.child("Address"));
}

TEST_F(ResultDocumentTest, EntryWithoutAFirstNameIsStillListed) {
    // A null first name gives an empty FirstName and does not drop the entry.
    const pugi::xml_node result = Build({Text("sAMAccountName", "jdoe"), Absent("givenName"), Text("sn", "Doe"),
                                         Text("streetAddress", "")});

    EXPECT_STREQ(result.child("FirstName").text().get(), "");
    EXPECT_STREQ(result.child("PersonNo").text().get(), "jdoe");
}

TEST_F(ResultDocumentTest, EmptyResultsIsTheBareElement) {
    EXPECT_STREQ(owner.document_element().name(), "Results");
    // The root has no child at all, not even whitespace.
    EXPECT_FALSE(owner.document_element().first_child());
}

TEST(AttributeValueToTextTest, GivesTheTextOfOneValue) {
    auto two = std::make_shared<OrderedCollection>();
    two->Add(Variant("first"));
    two->Add(Variant("second"));

    // Null and Empty variants both give empty text, and a 32-bit number is printed in decimal.
    EXPECT_EQ(AttributeValueToText(Variant::null()), "");
    EXPECT_EQ(AttributeValueToText(Variant()), "");
    EXPECT_EQ(AttributeValueToText(Variant(std::int32_t{42})), "42");
    EXPECT_EQ(AttributeValueToText(Variant("text")), "text");
    // A collection gives the text of its first item.
    EXPECT_EQ(AttributeValueToText(Variant(std::shared_ptr<Object>(two))), "first");
}

TEST(AttributeValueToTextTest, EmptyCollectionRaisesThePositionError) {
    auto none = std::make_shared<OrderedCollection>();
    try {
        AttributeValueToText(Variant(std::shared_ptr<Object>(none)));
        FAIL() << "expected an error";
    } catch (const Error& error) {
        // An empty collection has no first item, so reading it raises the subscript error instead
        // of giving empty text.
        EXPECT_EQ(error.number(), errc::SubscriptOutOfRange);
    }
}

// The person search reads an entry's texts straight from its row; they must
// be what the result model gives through AttributeValueToText, failures
// included.
struct RowTextCase {
    std::string name;
    Row row;
    std::string attribute;
};

void PrintTo(const RowTextCase& c, std::ostream* os) { *os << c.name; }

class RowTextTest : public testing::TestWithParam<RowTextCase> {};

// The text, or the number of the error raised.
std::variant<std::string, std::int32_t> Outcome(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const Error& error) {
        // Errors are turned into their numbers, so the two readings can be compared even when both
        // fail.
        return error.number();
    }
}

TEST_P(RowTextTest, FirstTextReadsAsTheResultModel) {
    const RowTextCase& c = GetParam();
    // The entry is built from the same row, and the attribute is asked for by name through its
    // attribute collection.
    const auto model = Outcome([&] { return AttributeValueToText(Entry(c.row)->Attributes().Item(c.attribute)); });
    ScriptedRows rows({c.row});
    const auto fromRow = Outcome([&] { return rows.FirstText(c.attribute); });
    EXPECT_EQ(fromRow, model);
}

// Names match regardless of case and the first of two same-named fields is taken; a missing name,
// an empty multi-value and fields whose type and value disagree must give the same outcome, text
// or error number, in both readings.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowTextTest,
    testing::Values(
        RowTextCase{"Text", {Text("sn", "Doe")}, "sn"},
        RowTextCase{"NameInOtherCase", {Text("givenName", "Jo"), Text("sn", "Doe")}, "SN"},
        RowTextCase{"NullIsEmpty", {Absent("sn")}, "sn"},
        RowTextCase{"MultiValuedGivesItsFirst", {Values("sn", {Variant("Doe"), Variant("Smith")})}, "sn"},
        RowTextCase{"MultiValuedWithoutValues", {Values("sn", {})}, "sn"},
        RowTextCase{"Number", {{"uSNCreated", field_type::WideText, Variant(std::int32_t{42})}}, "uSNCreated"},
        RowTextCase{"FirstOfTwoFieldsOfOneName", {Text("sn", "First"), Text("SN", "Second")}, "sn"},
        RowTextCase{"NameNotInTheRow", {Text("sn", "Doe")}, "givenName"},
        RowTextCase{"VariantFieldThatIsNoArray", {{"sn", field_type::Variant, Variant("Doe")}}, "sn"},
        RowTextCase{"TextFieldHoldingAnArray", {{"sn", field_type::WideText, Variant(Variant::Array{"Doe"})}}, "sn"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corv::test
