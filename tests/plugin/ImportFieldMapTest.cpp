// How a directory entry becomes the fields of a new host person.

#include "ImportFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace corv::test {
namespace {

// Opens the standard entry with one of each mapped attribute and checks the whole person log in
// order: the MNU and student id, then a name row whose first and last names are reset before they
// are written, then an address row, then a single save. Punctuation is stripped from the SSN,
// phones and zip, the street address is split at its CRLF, and the absent fax still writes an
// empty PhoneNo2 but no PhonTypNo2.
TEST(ImportFieldMap, WritesEveryFieldInOrderAndSaves) {
    ImportFixture f;
    const Variant answer = f.Open({ImportFixture::Jsmith({
        Text("employeeID", "E100"),
        Text("studentID", "S200"),
        Text("ssn", "123-45-6789"),
        Text("streetAddress", "12 Main St\r\nApt 4"),
        Text("telephoneNumber", "555-123-4567"),
        Absent("facsimileTelephoneNumber"),
        Text("mobile", "555-1234"),
        Text("mail", "john@example.com"),
        Text("l", "Springfield"),
        Text("st", "TX"),
        Text("postalCode", "12345-6789"),
    })});

    // The answer is the number the host gives the new person, the same number the open-record
    // tests see inserted into the mapping table.
    EXPECT_EQ(answer.text(), "1001");
    const std::vector<std::string> expected{
        "Person.MNU = E100",
        "Person.StudentID = S200",
        "Person.MNUTypeNo = 0",
        "Names.Add",
        "Names[1].Reset FirstName",
        "Names[1].Reset LastName",
        "Names[1].FirstName = John",
        "Names[1].LastName = Smith",
        "Names[1].SSN = 123456789",
        "Addresses.Add",
        "Addresses[1].Address = 12 Main St",
        "Addresses[1].Address2 = Apt 4",
        "Addresses[1].PhoneNo = 5551234567",
        "Addresses[1].PhonTypNo = 1",
        "Addresses[1].PhoneNo2 = ",
        "Addresses[1].PhoneNo3 = 5551234",
        "Addresses[1].PhonTypNo3 = 3",
        "Addresses[1].EmailAddress = john@example.com",
        "Addresses[1].City = Springfield",
        "Addresses[1].State = 43",
        "Addresses[1].ZipCode = 123456789",
        "Save",
        "Event SaveCompleted",
    };
    // The comparison is exact, so order matters: each Add comes before any indexed write to its
    // row, and Save follows every field write, with the SaveCompleted event after it.
    EXPECT_EQ(f.person->Log(), expected);

    // Type and state numbers are written as numbers, not as their text.
    EXPECT_EQ(f.person->PersonRecord().Field("MNUTypeNo")->Value().type(), VarType::Int32);
    auto& address = *f.person->AddressesRecords().Row(1);
    EXPECT_EQ(address.Field("PhonTypNo")->Value().type(), VarType::Int32);
    EXPECT_EQ(address.Field("State")->Value().type(), VarType::Int32);
    // Exactly one code-table call is expected, for the state text; the MNU and phone type numbers
    // come from settings and need no look-up.
    ASSERT_EQ(f.host->codeTables().Calls().size(), 1u);
    EXPECT_EQ(f.host->codeTables().Calls()[0].operation, "ValueNoFromCode");
    EXPECT_EQ(f.host->codeTables().Calls()[0].table, 59);
    EXPECT_EQ(f.host->codeTables().Calls()[0].argument.text(), "TX");
    // A successful import tells the user nothing.
    EXPECT_TRUE(f.messages->messages().empty());
}

// One parameterised case: attributes merged into the standard entry, log lines that must appear,
// field paths that must have no write, the number of code-table objects the host must create, and
// a hook run on the fake person before opening.
struct FieldMapCase {
    const char* name;
    std::vector<DirectoryField> attributes;
    std::vector<std::string> written = {};    // log lines that must appear
    // Checked through Wrote, which matches the prefix "path = ", so "Addresses[1].Address" does
    // not match an "Addresses[1].Address2 = " line.
    std::vector<std::string> unwritten = {};  // fields that must not be written
    // Only a state with text creates one; cases without a state keep the default of zero.
    int codeTablesCreated = 0;
    // The default hook leaves the person as the fixture made it, with empty text stored as Null.
    std::function<void(FakePersonEx&)> prepare = [](FakePersonEx&) {};
};

// Lets gtest name a failing parameter by its case name instead of dumping the struct.
std::ostream& operator<<(std::ostream& out, const FieldMapCase& c) { return out << c.name; }

class ImportFieldMapCases : public ::testing::TestWithParam<FieldMapCase> {};

// Each case checks only its own lines and fields, so the rest of the log may differ; the answer
// stays the new person's number because every case imports the standard entry.
TEST_P(ImportFieldMapCases, WritesWhatTheEntryHolds) {
    const FieldMapCase& c = GetParam();
    ImportFixture f;
    // Runs before Open so a changed field length or empty-text rule is in force when the plug-in
    // writes.
    c.prepare(*f.person);

    // Jsmith replaces a standard attribute of the same name, so a case giving "sn" or "givenName"
    // overrides the standard name.
    const Variant answer = f.Open({ImportFixture::Jsmith(c.attributes)});

    EXPECT_EQ(answer.text(), "1001");
    const auto& log = f.person->Log();
    for (const std::string& line : c.written)
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << "missing: " << line;
    for (const std::string& field : c.unwritten) EXPECT_FALSE(ImportFixture::Wrote(*f.person, field)) << field;
    EXPECT_EQ(f.host->CodeTablesCount(), c.codeTablesCreated);
}

// Appending two two-byte characters gives 31 code points; the LastName cut keeps 30 of them, one
// whole é, never splitting its bytes.
const std::string k29 = std::string(29, 'a');

// Only CRLF splits a street address, and a third line is dropped; a lone LF or CR stays in one
// line, cut to 50 characters in the LF case. Zip and SSN keep nine digits. A phone that normalises
// to empty is written empty with no type, unless empty text is kept as text, when the types
// follow. Only spaces make a value blank; tabs and untrimmed spaces pass. MNUTypeNo is written
// only with an MNU, and a cut uses the written field's own maximum length, four giving "S123".
INSTANTIATE_TEST_SUITE_P(
    , ImportFieldMapCases,
    ::testing::Values(
        FieldMapCase{"ThreeLineAddressDropsTheThird",
                     {Text("streetAddress", "12 Main St\r\nApt 4\r\nRear")},
                     {"Addresses[1].Address = 12 Main St", "Addresses[1].Address2 = Apt 4"}},
        FieldMapCase{"LineFeedOnlyIsOneLineCut",
                     {Text("streetAddress", "1234 Long Avenue Building Seven\nSuite 200, Floor 3, Rear Entrance")},
                     {"Addresses[1].Address = 1234 Long Avenue Building Seven\nSuite 200, Floor 3"},
                     {"Addresses[1].Address2"}},
        FieldMapCase{"LoneCarriageReturnDoesNotSplit",
                     {Text("streetAddress", "Unit 5\rBack")},
                     {"Addresses[1].Address = Unit 5\rBack"},
                     {"Addresses[1].Address2"}},
        FieldMapCase{"EmptyFirstLineCounts",
                     {Text("streetAddress", "\r\nApt 4")},
                     {"Addresses[1].Address = ", "Addresses[1].Address2 = Apt 4"}},
        FieldMapCase{"NoAddressWritesNeitherLine", {}, {}, {"Addresses[1].Address", "Addresses[1].Address2"}},
        FieldMapCase{"ZipPlusFourAsNineDigits", {Text("postalCode", "12345-6789")}, {"Addresses[1].ZipCode = 123456789"}},
        FieldMapCase{"ThirteenDigitZipKeepsNine",
                     {Text("postalCode", "1234567890123")},
                     {"Addresses[1].ZipCode = 123456789"}},
        FieldMapCase{"SsnDigitsCutToFieldLength", {Text("ssn", "123-45-6789-01")}, {"Names[1].SSN = 123456789"}},
        FieldMapCase{"PhoneWithCountryPrefix",
                     {Text("telephoneNumber", "+1 (555) 123-4567")},
                     {"Addresses[1].PhoneNo = 5551234567", "Addresses[1].PhonTypNo = 1"}},
        FieldMapCase{"PhoneNormalisedToEmptyLeavesTypeUnwritten",
                     {Text("telephoneNumber", "555-12"), Text("mobile", "0 555 123 4567")},
                     {"Addresses[1].PhoneNo = ", "Addresses[1].PhoneNo3 = "},
                     {"Addresses[1].PhonTypNo", "Addresses[1].PhonTypNo2", "Addresses[1].PhonTypNo3"}},
        FieldMapCase{"EmptyPhoneKeptAsTextGetsItsType",
                     {},
                     {"Addresses[1].PhoneNo = ", "Addresses[1].PhonTypNo = 1", "Addresses[1].PhonTypNo2 = 2"},
                     {},
                     0,
                     [](FakePersonEx& p) { p.SetEmptyTextAsNull(false); }},
        FieldMapCase{"StateLookedUpInCodeTable", {Text("st", "CA")}, {"Addresses[1].State = 5"}, {}, 1},
        FieldMapCase{"NoStateNoCodeTables", {}, {}, {"Addresses[1].State"}, 0},
        FieldMapCase{"BlankStateNoCodeTables", {Text("st", "   ")}, {}, {"Addresses[1].State"}, 0},
        FieldMapCase{"MultiValuedFirstNameGivesTheFirst",
                     {Values("givenName", {Variant("Jon"), Variant("Jonathan")})},
                     {"Names[1].FirstName = Jon"}},
        FieldMapCase{"ThreeSpacesCountAsMissing", {Text("l", "   ")}, {"Addresses[1].City = "}},
        FieldMapCase{"TabIsNotASpace", {Text("l", "\t")}, {"Addresses[1].City = \t"}},
        FieldMapCase{"ValueKeptUntrimmed", {Text("l", " Springfield ")}, {"Addresses[1].City =  Springfield "}},
        FieldMapCase{"MnuTypeZeroWrittenWithMnu", {Text("employeeID", "E100")}, {"Person.MNUTypeNo = 0"}},
        FieldMapCase{"NoMnuNoType", {}, {"Person.MNU = "}, {"Person.MNUTypeNo"}},
        FieldMapCase{"LongNameCutOnCharacterBoundary",
                     {Text("sn", k29 + "\xC3\xA9\xC3\xA9")},  // 31 code points, 33 bytes
                     {"Names[1].LastName = " + k29 + "\xC3\xA9"}},
        FieldMapCase{"CutUsesTheWrittenFieldsLength",
                     {Text("employeeID", "E1234567"), Text("studentID", "S1234567")},
                     {"Person.MNU = E1234567", "Person.StudentID = S123"},
                     {},
                     0,
                     [](FakePersonEx& p) { p.PersonRecord().Field("StudentID")->SetMaxLength(4); }}),
    [](const ::testing::TestParamInfo<FieldMapCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corv::test
