// Opening search results with corvane against slapd: real directory entries
// become host persons field by field, the mapping table short-cuts the second
// opening, and the cases that open nothing say why.

#include "DirectoryHostTest.h"

#include "HostCodeTables.h"
#include "HostErrors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace corv::test {
namespace {

using nlohmann::json;

// Helpers shared by the import tests; every call runs corvane on this test's database and unit.
class ImportEndToEnd : public DirectoryHostTest {
public:
    // Opens `key` and expects a new person number on standard output, nothing else.
    std::string OpenNew(const std::string& key) {
        // Removes one trailing newline, then requires a nonempty run of digits, so extra output or
        // a message on standard error fails the test.
        const RunResult r = Corvane({"open", key});
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.err, "") << Describe(r);
        std::string personNo = r.out;
        if (!personNo.empty() && personNo.back() == '\n') personNo.pop_back();
        EXPECT_FALSE(personNo.empty());
        EXPECT_EQ(personNo.find_first_not_of("0123456789"), std::string::npos) << personNo;
        return personNo;
    }

    json PersonJson(const std::string& personNo) {
        const RunResult r = Corvane({"person", personNo, "--format", "json"});
        EXPECT_EQ(r.status, 0) << Describe(r);
        // With exceptions off, output that is not JSON gives a discarded value instead of
        // throwing, so callers check is_discarded before reading fields.
        return json::parse(r.out, nullptr, false);
    }

    // Runs `open key` and expects it to open nothing, with exactly these messages.
    void ExpectNothingOpened(const std::string& key, const std::string& messages) {
        // Nothing opened means status 1, empty standard output, and standard error equal to the
        // given messages, each with its "level: " prefix.
        const RunResult r = Corvane({"open", key});
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, messages);
    }
};

// ---------------------------------------------------------------------------
// The field map, from real entries

struct FieldMapCase {
    const char* name;
    // A given attribute replaces the default of the same name as a whole; any other given
    // attribute is added.
    std::vector<Attribute> attributes;  // replace the standard Fay Field names when they name them
    // Expected values by JSON pointer into `corvane person --format json`. A
    // state expected as a code text stands for that code's value number in table 59.
    std::vector<std::pair<std::string, json>> fields;
};

// GoogleTest uses this to print a case by its name in failure messages.
void PrintTo(const FieldMapCase& c, std::ostream* out) { *out << c.name; }

class ImportFieldMap : public ImportEndToEnd, public ::testing::WithParamInterface<FieldMapCase> {};

TEST_P(ImportFieldMap, WritesTheHostPersonAsStored) {
    const FieldMapCase& c = GetParam();
    // Every entry starts with givenName Fay and sn Field, so each case has a last name the host
    // accepts. A case's attribute replaces the default of the same name whole:
    // MultiValuedFirstNameGivesTheFirst swaps givenName for {"Ann", "Annie"}.
    std::vector<Attribute> attributes{{"givenName", {"Fay"}}, {"sn", {"Field"}}};
    for (const Attribute& given : c.attributes) {
        auto same = std::find_if(attributes.begin(), attributes.end(),
                                 [&](const Attribute& a) { return a.name == given.name; });
        if (same != attributes.end())
            *same = given;
        else
            attributes.push_back(given);
    }
    // Every case uses the id fm-1. Each case runs as its own test with its own unit and database,
    // so the ids never meet.
    AddPerson("fm-1", attributes);

    const std::string personNo = OpenNew("fm-1");
    const json person = PersonJson(personNo);
    ASSERT_FALSE(person.is_discarded());
    EXPECT_EQ(person["Person"]["PersonNo"], std::stoi(personNo));
    // The import must write exactly one Names row and one Addresses row, whatever attributes the
    // entry has.
    ASSERT_EQ(person["Names"].size(), 1u) << person.dump(2);
    ASSERT_EQ(person["Addresses"].size(), 1u) << person.dump(2);

    for (const auto& [pointer, value] : c.fields) {
        json expected = value;
        // A state given as a code is looked up in table 59 of this database. ASSERT_NE rejects a
        // lookup that gives 0, so a missing code cannot pass against an expected 0.
        if (pointer == "/Addresses/0/State" && value.is_string()) {
            refhost::HostCodeTables codeTables(refhost::HostDatabase::Open(dbPath));
            expected = codeTables.ValueNoFromCode(59, value.get<std::string>()).toInt32();
            ASSERT_NE(expected, 0);
        }
        // Each pointer addresses one field of the JSON view, e.g. /Addresses/0/State is the State
        // of the first Addresses row.
        EXPECT_EQ(person.at(json::json_pointer(pointer)), expected) << pointer << "\n" << person.dump(2);
    }
    // The mapping table must hold exactly one row, pairing the new number with the unique id.
    EXPECT_EQ(MappingRows(), (std::vector<std::pair<std::int64_t, std::string>>{{std::stoll(personNo), "fm-1"}}));
}

// Worked numbers: CRLF splits street lines and a third line is dropped; a bare "\n" is no break,
// so 10 + 1 + 45 = 56 characters are cut to 50 in Address. "123-45-6789-01" keeps its first nine
// digits, 123456789, and "+1 (555) 123-4567" loses its country prefix to give 5551234567, while
// "555-12" gives no number and so no type. Names are cut to 30 characters: 29 'a' plus the euro
// sign, and 30 of the 32 Ä, never splitting a multi-byte character.
INSTANTIATE_TEST_SUITE_P(
    RealEntries, ImportFieldMap,
    ::testing::Values(
        FieldMapCase{"ThreeLineStreetDropsTheThird",
                     {{"street", {"12 Main St\r\nApt 4\r\nRear"}}},
                     {{"/Addresses/0/Address", "12 Main St"}, {"/Addresses/0/Address2", "Apt 4"}}},
        FieldMapCase{"LineFeedOnlyStreetIsOneLineCut",
                     {{"street", {"12 Main St\n" + std::string(45, 'x')}}},
                     {{"/Addresses/0/Address", "12 Main St\n" + std::string(39, 'x')},
                      {"/Addresses/0/Address2", nullptr}}},
        // street is a Directory String: "$" is a character like any other there.
        FieldMapCase{"DollarInStreetIsNoLineBreak",
                     {{"street", {"1 Post St$Suite 2"}}},
                     {{"/Addresses/0/Address", "1 Post St$Suite 2"}, {"/Addresses/0/Address2", nullptr}}},
        FieldMapCase{"PostalCodeWithDashKeepsItsNineDigits",
                     {{"postalCode", {"12345-6789"}}},
                     {{"/Addresses/0/ZipCode", "123456789"}}},
        FieldMapCase{"PostalCodeOfThirteenDigitsKeepsTheFirstNine",
                     {{"postalCode", {"1234567890123"}}},
                     {{"/Addresses/0/ZipCode", "123456789"}}},
        FieldMapCase{"SsnWithDashesIsItsDigitsCut",
                     {{"employeeNumber", {"123-45-6789-01"}}},
                     {{"/Names/0/SSN", "123456789"}}},
        FieldMapCase{"PhoneWithCountryPrefixAndTypes",
                     {{"telephoneNumber", {"+1 (555) 123-4567"}},
                      {"facsimileTelephoneNumber", {"555.987.6543"}},
                      {"mobile", {"555-1234"}}},
                     {{"/Addresses/0/PhoneNo", "5551234567"},
                      {"/Addresses/0/PhonTypNo", kPhoneType},
                      {"/Addresses/0/PhoneNo2", "5559876543"},
                      {"/Addresses/0/PhonTypNo2", kPhone2Type},
                      {"/Addresses/0/PhoneNo3", "5551234"},
                      {"/Addresses/0/PhonTypNo3", kPhone3Type}}},
        FieldMapCase{"PhoneThatNormalisesToNothingGetsNoType",
                     {{"telephoneNumber", {"555-12"}}},
                     {{"/Addresses/0/PhoneNo", nullptr},
                      {"/Addresses/0/PhonTypNo", nullptr},
                      {"/Addresses/0/PhoneNo2", nullptr},
                      {"/Addresses/0/PhonTypNo2", nullptr}}},
        FieldMapCase{"StateCodeOfTable59", {{"st", {"TX"}}}, {{"/Addresses/0/State", "TX"}}},
        FieldMapCase{"NoState", {}, {{"/Addresses/0/State", nullptr}}},
        FieldMapCase{"BlankState", {{"st", {"   "}}}, {{"/Addresses/0/State", nullptr}}},
        FieldMapCase{"MultiValuedFirstNameGivesTheFirst",
                     {{"givenName", {"Ann", "Annie"}}},
                     {{"/Names/0/FirstName", "Ann"}}},
        FieldMapCase{"ThreeSpacesCountAsMissing",
                     {{"l", {"   "}}, {"mail", {"   "}}},
                     {{"/Addresses/0/City", nullptr}, {"/Addresses/0/EmailAddress", nullptr}}},
        FieldMapCase{"MnuTypeZeroWrittenWithMnu",
                     {{"employeeID", {"E100"}}, {"departmentNumber", {"S-77"}}},
                     {{"/Person/MNU", "E100"}, {"/Person/MNUTypeNo", 0}, {"/Person/StudentID", "S-77"}}},
        FieldMapCase{"NoMnuNoMnuType", {}, {{"/Person/MNU", nullptr}, {"/Person/MNUTypeNo", nullptr}}},
        FieldMapCase{"LongNamesCutWithoutSplittingACharacter",
                     {{"givenName", {std::string(29, 'a') + "\u20ACuro"}},
                      {"sn", {"\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4"
                              "\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4"
                              "\u00C4\u00C4\u00C4\u00C4"}}},
                     {{"/Names/0/FirstName", std::string(29, 'a') + "\u20AC"},
                      {"/Names/0/LastName", "\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4"
                                            "\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4"
                                            "\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4\u00C4"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A Postal Address value separates its lines with "$" and writes "$" and "\"
// inside a line as \24 and \5C.
TEST_F(ImportEndToEnd, PostalAddressLinesBecomeTheAddressLines) {
    // line2 null means the import must leave Address2 empty.
    struct Case {
        const char* attribute;
        const char* value;
        const char* line1;
        const char* line2;
    };
    // "$" splits the lines, \24 decodes to "$" and \5C to a backslash, and the third line is
    // dropped: "Suite 2 \24 5\5C6" becomes "Suite 2 $ 5\6".
    const Case cases[] = {
        {"postalAddress", "1 Post St$Suite 2 \\24 5\\5C6$Third", "1 Post St", "Suite 2 $ 5\\6"},
        {"homePostalAddress", "9 Home Rd", "9 Home Rd", nullptr},
        {"registeredAddress", "PO Box 7$Town", "PO Box 7", "Town"},
    };
    // All three entries share this test's unit, so n gives each its own unique id.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        // Pointing AddressAttr at the case's attribute before the add and open makes the import
        // read the address from that attribute.
        SetText("AddressAttr", c.attribute);
        const std::string id = "pa-" + std::to_string(++n);
        AddPerson(id, {{"sn", {"Post"}}, {c.attribute, {c.value}}});
        // Each open must make a new person: the entry was added just before and no mapping row
        // names it yet.
        const json person = PersonJson(OpenNew(id));
        ASSERT_FALSE(person.is_discarded());
        EXPECT_EQ(person["Addresses"][0]["Address"], c.line1) << person.dump(2);
        EXPECT_EQ(person["Addresses"][0]["Address2"], c.line2 ? json(c.line2) : json(nullptr)) << person.dump(2);
    }
}

// ---------------------------------------------------------------------------
// Opening, again, and not at all

// Brings a stopped server back whatever the test's outcome.
struct RestartOnExit {
    // The destructor runs however the scope ends, an ASSERT's early return included, so the next
    // test's SetUp finds the server running.
    SlapdServer& server;
    ~RestartOnExit() {
        if (!server.IsRunning()) server.Start();
    }
};

TEST_F(ImportEndToEnd, SecondOpenIsAnsweredFromTheMappingTableWithTheDirectoryStopped) {
    AddPerson("o-1", {{"givenName", {"Olga"}}, {"sn", {"Open"}}});
    const std::string personNo = OpenNew("o-1");
    EXPECT_EQ(PersonCount(), 1);
    const std::vector<std::pair<std::int64_t, std::string>> mapped{{std::stoll(personNo), "o-1"}};
    EXPECT_EQ(MappingRows(), mapped);

    // Made before Stop, so the server is started again even if a later check fails.
    RestartOnExit restart{Server()};
    Server().Stop();
    // With slapd stopped, a successful open with the same number, one person and an unchanged
    // mapping shows the second open was answered from the mapping table alone.
    const RunResult again = Corvane({"open", "o-1"});
    EXPECT_EQ(again.status, 0) << Describe(again);
    EXPECT_EQ(again.out, personNo + "\n");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(PersonCount(), 1);
    EXPECT_EQ(MappingRows(), mapped);

    const RunResult list = Corvane({"persons"});
    EXPECT_EQ(list.status, 0) << Describe(list);
    // PersonNo is padded to 10 characters and FirstName to 11, e.g. "12" plus 8 spaces, then
    // "Olga" plus 7 spaces.
    EXPECT_EQ(list.out, "PersonNo  FirstName  LastName\n" + personNo + std::string(10 - personNo.size(), ' ') +
                            "Olga       Open\n");
}

TEST_F(ImportEndToEnd, RemovedUnmappedEntryIsNotFound) {
    const std::string dn = AddPerson("gone-1", {{"sn", {"Gone"}}});
    // The entry is gone before any open, so no mapping row exists and the lookup must ask the
    // directory, which finds nothing.
    Server().Delete(dn);
    ExpectNothingOpened("gone-1", "information: Record not found. It may have been recently deleted.\n");
    EXPECT_EQ(PersonCount(), 0);
    EXPECT_TRUE(MappingRows().empty());
}

TEST_F(ImportEndToEnd, TwoEntriesWithOneUniqueIdAreAmbiguous) {
    // Same sAMAccountName under two cns, both in this test's unit.
    AddPerson("dup", {{"sn", {"First"}}}, "dup-a");
    AddPerson("dup", {{"sn", {"Second"}}}, "dup-b");
    ExpectNothingOpened("dup",
                        "critical: This record is ambiguous. There are similar records in the LDAP directory.\n");
    EXPECT_EQ(PersonCount(), 0);
}

TEST_F(ImportEndToEnd, KeysWithAnAsteriskNeverMatchAsWildcards) {
    AddPerson("star-1", {{"sn", {"Star"}}});
    AddPerson("star-2", {{"sn", {"Star"}}});
    // Keys are matched literally: with star-1 and star-2 present, neither "*", nor "star-*", nor a
    // key holding ")(" and a second filter term finds either entry.
    for (const char* key : {"*", "star-*", "star-1)(sAMAccountName=*"})
        ExpectNothingOpened(key, "information: Record not found. It may have been recently deleted.\n");
    EXPECT_EQ(PersonCount(), 0);
}

TEST_F(ImportEndToEnd, PersonTheHostRefusesIsNotSavedNorMapped) {
    // A last name of three spaces counts as missing. The host refuses the person and reports its
    // error number first; the plug-in then reports the failed save, and nothing is stored or
    // mapped.
    AddPerson("nolast", {{"givenName", {"Nora"}}, {"sn", {"   "}}});
    ExpectNothingOpened("nolast", "none: " + std::to_string(refhost::errnum::PersonRefused) +
                                      ", Reference Host, A person needs a last name in at least one Names row.\n"
                                      "critical: [Error] Could not save record.\n");
    EXPECT_EQ(PersonCount(), 0);
    EXPECT_TRUE(MappingRows().empty());
}

TEST_F(ImportEndToEnd, DeletePersonForgetsItsMappingSoTheNextOpenImportsAgain) {
    AddPerson("d-1", {{"givenName", {"Dan"}}, {"sn", {"Delete"}}});
    AddPerson("d-2", {{"givenName", {"Dora"}}, {"sn", {"Keep"}}});
    const std::string first = OpenNew("d-1");
    const std::string kept = OpenNew("d-2");

    // Deleting person d-1 must drop only its own mapping row; the row for d-2 stays.
    const RunResult removed = Corvane({"delete-person", first});
    EXPECT_EQ(removed.status, 0) << Describe(removed);
    EXPECT_EQ(removed.out, "Deleted person " + first + ".\n");
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(MappingRows(), (std::vector<std::pair<std::int64_t, std::string>>{{std::stoll(kept), "d-2"}}));
    EXPECT_EQ(PersonCount(), 1);
    const RunResult shown = Corvane({"person", first});
    EXPECT_EQ(shown.status, 1) << Describe(shown);
    // A deleted number is reported as unknown, with status 1.
    EXPECT_EQ(shown.err, "corvane: there is no person " + first + "\n");

    // With its mapping row gone, the same key imports again and gets a new number, and its new row
    // is added after the kept one.
    const std::string again = OpenNew("d-1");
    EXPECT_NE(again, first);
    EXPECT_EQ(PersonCount(), 2);
    EXPECT_EQ(MappingRows(), (std::vector<std::pair<std::int64_t, std::string>>{{std::stoll(kept), "d-2"},
                                                                               {std::stoll(again), "d-1"}}));

    // Deleting a number that does not exist fails with status 1 and leaves both mapping rows in
    // place.
    const RunResult missing = Corvane({"delete-person", "999"});
    EXPECT_EQ(missing.status, 1) << Describe(missing);
    EXPECT_EQ(missing.err, "corvane: there is no person 999\n");
    EXPECT_EQ(MappingRows().size(), 2u);
}

// objectGUID (Octet String syntax) as the unique id: each entry is listed under
// its GUID's text and opened by its bytes, whatever characters they are (these
// hold "*", "(", ")", "\" and NUL) and after the account was renamed; an
// imported entry is left out of later searches until its person is deleted.
TEST_F(ImportEndToEnd, GuidKeyOpensAndMapsTheEntryAlsoAfterARename) {
    SetText("UniqueIdAttr", "objectGUID");
    // The length is given because the bytes include a NUL, where the string would otherwise end;
    // together with "*", "(", ")" and "\" they test that the key is matched as bytes.
    const std::string bytes("\x2a\x28\x29\x5c\x00\xff\x01\x02\x03\x04\x05\x06\x07\x08\x09", 15);
    // The text form reverses the first three byte groups and keeps the rest: 2a 28 29 5c becomes
    // 5c29282a, 00 ff becomes ff00, 01 02 becomes 0201, and bytes 8 to 16 follow in order.
    const std::string guid1 = "5c29282a-ff00-0201-0304-05060708090a";
    const std::string guid2 = "5c29282a-ff00-0201-0304-05060708090b";
    // The two GUIDs are 16 bytes each and differ only in their last byte, 0a and 0b.
    const std::string dn1 = AddPerson("g-1", {{"givenName", {"Gil"}}, {"sn", {"Guid"}}, {"objectGUID", {bytes + "\x0a"}}});
    const std::string dn2 = AddPerson("g-2", {{"givenName", {"Gia"}}, {"sn", {"Guid"}}, {"objectGUID", {bytes + "\x0b"}}});
    const auto listed = [&](const std::string& lastName) {
        const RunResult r = Corvane({"search", "--last-name", lastName});
        EXPECT_EQ(r.status, 0) << Describe(r);
        return r.out;
    };
    // Two change records in one LDIF: the modrdn moves the entry to a new cn, and the modify
    // changes sAMAccountName and sets sn to Renamed, which is the name the later searches use.
    const auto rename = [&](const std::string& dn, const std::string& rdn, const std::string& account) {
        Server().ModifyLdif("dn: " + dn + "\nchangetype: modrdn\nnewrdn: cn=" + rdn + "\ndeleteoldrdn: 1\n\n" +
                            "dn: cn=" + rdn + "," + Unit() + "\nchangetype: modify\nreplace: sAMAccountName\n" +
                            "sAMAccountName: " + account + "\n-\nreplace: sn\nsn: Renamed\n-\n");
    };

    std::string out = listed("Guid");
    EXPECT_NE(out.find(guid1), std::string::npos) << out;
    EXPECT_NE(out.find(guid2), std::string::npos) << out;

    // Opening by the GUID text maps the person under that text, not under the account name g-1.
    const std::string first = OpenNew(guid1);
    EXPECT_EQ(MappingRows(), (std::vector<std::pair<std::int64_t, std::string>>{{std::stoll(first), guid1}}));
    EXPECT_EQ(PersonJson(first)["Names"][0]["FirstName"], "Gil");

    // Both accounts renamed: the mapped one is still known, the other opens under its new name.
    rename(dn1, "g-1-new", "g1new");
    rename(dn2, "g-2-new", "g2new");
    out = listed("Renamed");
    // The mapped entry is left out of the search although its DN and account have changed, so it
    // is recognised by GUID.
    EXPECT_EQ(out.find(guid1), std::string::npos) << out;
    EXPECT_NE(out.find(guid2), std::string::npos) << out;
    // Opening guid1 again returns the first number, with no new import, although the account it
    // was made from is now g1new.
    const RunResult again = Corvane({"open", guid1});
    EXPECT_EQ(again.out, first + "\n") << Describe(again);
    const std::string second = OpenNew(guid2);
    EXPECT_EQ(PersonJson(second)["Names"][0]["LastName"], "Renamed");
    EXPECT_EQ(PersonCount(), 2);
    // After its import, g-2 is left out of searches too.
    out = listed("Renamed");
    EXPECT_EQ(out.find(guid1), std::string::npos) << out;
    EXPECT_EQ(out.find(guid2), std::string::npos) << out;

    // Deleting the person forgets the GUID: the entry is listed and imported afresh.
    const RunResult removed = Corvane({"delete-person", first});
    EXPECT_EQ(removed.status, 0) << Describe(removed);
    // The delete removes only the first person's row; guid2 stays mapped.
    EXPECT_EQ(MappingRows(), (std::vector<std::pair<std::int64_t, std::string>>{{std::stoll(second), guid2}}));
    out = listed("Renamed");
    EXPECT_NE(out.find(guid1), std::string::npos) << out;
    // The forgotten entry is listed again and its reimport gets a new number.
    EXPECT_NE(OpenNew(guid1), first);

    // A key that is no GUID finds nothing rather than failing.
    ExpectNothingOpened("not-a-guid", "information: Record not found. It may have been recently deleted.\n");
}

}  // namespace
}  // namespace corv::test
