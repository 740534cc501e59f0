// The LDAP filter the person search builds from the host's criteria.

#include "SearchTestSupport.h"

#include "plugin/SearchFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corv::test {
namespace {

using namespace std::string_literals;

// Tests BuildSearchFilter, which turns the host's person criteria and the configured attribute
// names into an LDAP filter text, and CombineClauses, which joins clauses. Each table case edits
// the example preference store, configures, fills the criteria and compares the whole filter.
// Before that, row 0 with code ZZ is added to code table 59, so the state lookup has data. Name,
// address, city, state, zip, SSN and student id clauses are ANDed in a fixed order, and a phone
// becomes one OR over each configured phone attribute. SearchFilterStateTest checks the code table
// call itself.
struct FilterCase {
    std::string name;
    std::function<void(FakePersonSearchParams&)> criteria;
    std::function<void(FakePreferenceStore&)> settings;  // changes to the example settings
    std::string expected;
};

// Gives gtest the case name for failure output instead of a dump of the struct's bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

// Keeps the example settings, which have all three phone attributes.
void noChange(FakePreferenceStore&) {}

void noPhoneSettings(FakePreferenceStore& prefs) {
    prefs.SetText("PhoneAttr", "");
    prefs.SetText("Phone2Attr", "");
    prefs.SetText("Phone3Attr", "");
}

void firstPhoneOnly(FakePreferenceStore& prefs) {
    prefs.SetText("Phone2Attr", "");
    prefs.SetText("Phone3Attr", "");
}

// Gives SSN and student id the attribute names ssn and studentID that the expected filters use.
void withIdentitySettings(FakePreferenceStore& prefs) {
    prefs.SetText("SSNAttr", "ssn");
    prefs.SetText("StudentIDAttr", "studentID");
}

// Only the SSN setting in use, so the filter is the SSN clause in its wrapper.
std::function<void(FakePersonSearchParams&)> ssn(std::string value) {
    // The value is captured by copy, so the returned function can outlive the call that made it.
    return [value](FakePersonSearchParams& p) { p.ssn = value; };
}
std::function<void(FakePersonSearchParams&)> phone(std::string value) {
    return [value](FakePersonSearchParams& p) { p.phoneNo = value; };
}

class SearchFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(SearchFilterTest, BuildsTheFilter) {
    SearchFixture f;
    f.host->codeTables().AddRow(59, 0, "ZZ");
    // Settings edits come before Configure, which is where the store is read.
    GetParam().settings(*f.prefs);
    f.Configure();
    FakePersonSearchParams params;
    GetParam().criteria(params);

    EXPECT_EQ(BuildSearchFilter(params, f.Settings(), *f.host), GetParam().expected);
}

// A lone name clause keeps the (&...) wrapper while a lone phone group comes out bare, the same
// split that CombineClausesTest shows for an empty second item.
const FilterCase kFilterCases[] = {
    // The worked examples.
    {"LastNameOnlyKeepsTheAndWrapper", [](auto& p) { p.lastName = "Smith"; }, noChange, "(&(sn=Smith))"},
    {"FirstAndLastWithWildcard",
     [](auto& p) {
         p.firstName = "John";
         // The star is a wildcard and is kept as typed, not escaped.
         p.lastName = "Sm*";
     },
     noChange, "(&(givenName=John)(sn=Sm*))"},
    {"LastNameAndPhone",
     [](auto& p) {
         // With the mask ###-###-####, the value 1234567 prints as -123-4567; dashes become
         // wildcards and one is appended, giving *123*4567*, and 1234 gives --1234, which becomes
         // *1234* once the wildcard run is merged.
         p.lastName = "Smith";
         // The ten digits print as 555-123-4567 and become 555*123*4567*, repeated for each of the
         // three phone attributes inside one OR.
         p.phoneNo = "5551234567";
     },
     noChange,
     "(&(sn=Smith)(|(telephoneNumber=555*123*4567*)(facsimileTelephoneNumber=555*123*4567*)(mobile=555*123*4567*)))"},
    {"PhoneOnlyWithOnePhoneSetting", phone("5551234567"), firstPhoneOnly, "(telephoneNumber=555*123*4567*)"},
    {"PhoneOnlyWithTwoPhoneSettings", phone("5551234567"),
     [](FakePreferenceStore& prefs) { prefs.SetText("Phone2Attr", ""); },
     "(|(telephoneNumber=555*123*4567*)(mobile=555*123*4567*))"},
    {"PhoneOnlyWithThreePhoneSettings", phone("5551234567"), noChange,
     "(|(telephoneNumber=555*123*4567*)(facsimileTelephoneNumber=555*123*4567*)(mobile=555*123*4567*))"},
    {"PhoneOnlyWithNoPhoneSettingIsEmpty", phone("5551234567"), noPhoneSettings, ""},
    {"EverythingBlankIsEmpty", [](auto&) {}, noChange, ""},
    {"ParenthesesEscaped", [](auto& p) { p.lastName = "Smith (Jr)"; }, noChange, "(&(sn=Smith \\28Jr\\29))"},
    {"BackslashAndNulEscapedStarKept", [](auto& p) { p.lastName = "O\\B\0r*"s; }, noChange,
     "(&(sn=O\\5CB\\00r*))"},
    {"EveryAndCriterionInOrder",
     [](auto& p) {
         // The criteria are set in reverse of the expected order, so the clause order comes from
         // the builder and not from how the fields were filled.
         p.studentId = "S-1";
         // SSN digits are read as a number and printed with ###-##-####: 012345678 loses its
         // leading zero and prints 12-34-5678, while 1234 fills only the last group, giving
         // --1234.
         p.ssn = "123456789";
         p.zipCode = "12345";
         // The state number is looked up in code table 59, and the code it returns is written in
         // the st clause.
         p.state = std::int32_t{5};
         p.city = "Springfield";
         p.address = "1 Main St";
         p.lastName = "Smith";
         p.firstName = "John";
     },
     withIdentitySettings,
     "(&(givenName=John)(sn=Smith)(streetAddress=1 Main St)(l=Springfield)(st=CA)(postalCode=12345)"
     "(ssn=123-45-6789)(studentID=S-1))"},
    {"CriteriaWithoutTheirSettingIgnored",
     [](auto& p) {
         p.lastName = "Smith";
         p.address = "1 Main St";
         p.city = "Springfield";
         p.state = std::int32_t{5};
         p.zipCode = "12345";
         p.ssn = "123456789";
         p.studentId = "S-1";
     },
     [](FakePreferenceStore& prefs) {
         // Clearing these six attribute names drops their criteria without error, leaving only the
         // last-name clause.
         for (const char* key : {"AddressAttr", "CityAttr", "StateAttr", "PostalCodeAttr", "SSNAttr", "StudentIDAttr"})
             prefs.SetText(key, "");
     },
     "(&(sn=Smith))"},
    {"NamesUsedEvenWithoutSettings",
     [](auto& p) { p.lastName = "Smith"; },
     [](FakePreferenceStore& prefs) { prefs.SetText("LastNameAttr", ""); }, "(&(=Smith))"},
    // State: Empty, Null and "" add nothing; 0 is looked up like any other number.
    {"StateEmpty", [](auto& p) { p.lastName = "Smith"; }, noChange, "(&(sn=Smith))"},
    {"StateNull",
     [](auto& p) {
         p.lastName = "Smith";
         // A Null state adds no clause, and neither does an unset state or empty text.
         p.state = Variant::null();
     },
     noChange, "(&(sn=Smith))"},
    {"StateEmptyText",
     [](auto& p) {
         p.lastName = "Smith";
         p.state = "";
     },
     noChange, "(&(sn=Smith))"},
    {"StateZeroLookedUp", [](auto& p) { p.state = std::int32_t{0}; }, noChange, "(&(st=ZZ))"},
    {"StateAsText", [](auto& p) { p.state = "33"; }, noChange, "(&(st=NY))"},
    // SSN mask "###-##-####".
    {"SsnDigits", ssn("123456789"), withIdentitySettings, "(&(ssn=123-45-6789))"},
    {"SsnWithDashesUnchanged", ssn("123-45-6789"), withIdentitySettings, "(&(ssn=123-45-6789))"},
    {"SsnLeadingZeroLost", ssn("012345678"), withIdentitySettings, "(&(ssn=12-34-5678))"},
    {"SsnShortPrintsEmptyGroups", ssn("1234"), withIdentitySettings, "(&(ssn=--1234))"},
    {"SsnBlanksAroundStillANumber", ssn(" 123456789 "), withIdentitySettings, "(&(ssn=123-45-6789))"},
    {"SsnLongDigitStringKeepsEveryDigit", ssn("12345678901234567890"), withIdentitySettings,
     "(&(ssn=12345678901234-56-7890))"},
    {"SsnDecimalUnchanged", ssn("1234.5"), withIdentitySettings, "(&(ssn=1234.5))"},
    {"SsnWildcardUnchanged", ssn("123*"), withIdentitySettings, "(&(ssn=123*))"},
    // Phone mask "###-###-####", dashes as wildcards, a trailing wildcard.
    {"PhoneSevenDigits", phone("1234567"), firstPhoneOnly, "(telephoneNumber=*123*4567*)"},
    {"PhoneWithDotsKeepsItsForm", phone("555.123.4567"), firstPhoneOnly, "(telephoneNumber=555.123.4567*)"},
    // A run of wildcards is written as one: libldap refuses the empty piece between two.
    {"PhoneFourDigitsOneLeadingWildcard", phone("1234"), firstPhoneOnly, "(telephoneNumber=*1234*)"},
    {"NameWildcardRunWrittenOnce", [](auto& p) { p.lastName = "Sm**th*"; }, noChange, "(&(sn=Sm*th*))"},
    {"PhoneWithDashesGetsWildcards", phone("555-123-4567"), firstPhoneOnly, "(telephoneNumber=555*123*4567*)"},
    {"PhoneWithParenthesesEscaped", phone("(555) 123-4567"), firstPhoneOnly,
     "(telephoneNumber=\\28555\\29 123*4567*)"},
    {"PhoneElevenDigitsInFront", phone("15551234567"), firstPhoneOnly, "(telephoneNumber=1555*123*4567*)"},
};

// Each case's name becomes its test name, so the names must be unique and contain only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SearchFilterTest, testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return info.param.name; });

class SearchFilterStateTest : public testing::Test {
protected:
    SearchFixture f;
    FakePersonSearchParams params;

    void SetUp() override {
        f.host->codeTables().AddRow(59, 0, "ZZ");
        f.Configure();
    }
};

TEST_F(SearchFilterStateTest, LooksTheStateUpInTable59WithTheValueAsReceived) {
    params.state = "33";
    BuildSearchFilter(params, f.Settings(), *f.host);

    ASSERT_EQ(f.host->codeTables().Calls().size(), 1u);
    const auto& call = f.host->codeTables().Calls()[0];
    EXPECT_EQ(call.operation, "CodeFromValueNo");
    EXPECT_EQ(call.table, 59);
    // The state reaches the code table as the text 33, without being converted to a number first.
    EXPECT_TRUE(call.argument.isText());
    EXPECT_EQ(call.argument.text(), "33");
    // One code table object is created for the one lookup.
    EXPECT_EQ(f.host->CodeTablesCount(), 1);
}

TEST_F(SearchFilterStateTest, NoStateCreatesNoCodeTables) {
    params.lastName = "Smith";
    params.state = Variant::null();
    BuildSearchFilter(params, f.Settings(), *f.host);
    // A Null state does not even create the code table object.
    EXPECT_EQ(f.host->CodeTablesCount(), 0);
}

TEST_F(SearchFilterStateTest, UnknownStateFails) {
    params.state = std::int32_t{999};  // the table answers Null
    try {
        BuildSearchFilter(params, f.Settings(), *f.host);
        FAIL() << "expected an error";
    } catch (const Error& error) {
        // The Null answer raises the invalid-use-of-Null error instead of producing an empty st
        // clause.
        EXPECT_EQ(error.number(), errc::InvalidUseOfNull);
    }
}

TEST(CombineClausesTest, WrapsOnlyTwoOrMoreItemsCountingEmptyOnes) {
    EXPECT_EQ(CombineClauses({}, "&"), "");
    // A single item is returned as it is, without a wrapper.
    EXPECT_EQ(CombineClauses({"(a=1)"}, "&"), "(a=1)");
    // The empty second item adds no text but still counts, so the one real clause is wrapped.
    EXPECT_EQ(CombineClauses({"(a=1)", ""}, "&"), "(&(a=1))");
    EXPECT_EQ(CombineClauses({"(a=1)", "(b=2)"}, "|"), "(|(a=1)(b=2))");
}

}  // namespace
}  // namespace corv::test
