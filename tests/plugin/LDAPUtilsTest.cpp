/*
 * Pins down the text helpers used to build LDAP filters and to reduce values to digits. Filter
 * escaping touches only parentheses, backslash and NUL, each turned into a backslash and two
 * upper-case hex digits, so "*" and operator characters pass through and keep their filter
 * meaning. Digit reduction keeps ASCII 0-9 in order. Phone normalisation builds on it and accepts
 * only a seven- or ten-digit result, dropping a leading 1 from longer numbers.
 */
#include "directory/LDAPUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace corv {
namespace {

using namespace std::string_literals;

struct TextCase {
    std::string input;
    std::string expected;
};

// Prints input and expected result, so a failing case shows both strings.
void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.input << "\" -> \"" << c.expected << '"'; }

class EscapeFilterValueTest : public testing::TestWithParam<TextCase> {};

TEST_P(EscapeFilterValueTest, EscapesParenthesesBackslashAndNulOnly) {
    EXPECT_EQ(EscapeFilterValue(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeFilterValueTest,
    testing::Values(TextCase{"", ""}, TextCase{"Smith", "Smith"}, TextCase{"Sm*th*", "Sm*th*"},
                    TextCase{"Smith (Jr)", "Smith \\28Jr\\29"}, TextCase{"a\\b", "a\\5Cb"},
                    TextCase{"a\0b"s, "a\\00b"}, TextCase{"()\\\0"s, "\\28\\29\\5C\\00"},
                    // Characters beyond ASCII pass as they are: no UTF-8 escaping.
                    TextCase{"Müller (ß)", "Müller \\28ß\\29"}, TextCase{"李(明)", "李\\28明\\29"},
                    TextCase{"=<>~&|!", "=<>~&|!"}));

TEST(EscapeFilterCharTest, GivesTwoUpperCaseHexDigits) {
    EXPECT_EQ(EscapeFilterChar(U'('), "\\28");
    EXPECT_EQ(EscapeFilterChar(U')'), "\\29");
    EXPECT_EQ(EscapeFilterChar(U'\\'), "\\5C");
    EXPECT_EQ(EscapeFilterChar(U'\0'), "\\00");
    EXPECT_EQ(EscapeFilterChar(U'\n'), "\\0A");
}

class DigitsOnlyTest : public testing::TestWithParam<TextCase> {};

TEST_P(DigitsOnlyTest, KeepsAsciiDigitsInOrder) { EXPECT_EQ(DigitsOnly(GetParam().input), GetParam().expected); }

// Arabic-Indic and fullwidth digits are dropped; the NUL case uses an s literal so the string
// keeps its embedded zero.
INSTANTIATE_TEST_SUITE_P(Cases, DigitsOnlyTest,
                         testing::Values(TextCase{"", ""}, TextCase{"no digits", ""},
                                         TextCase{"123-45-6789", "123456789"},
                                         TextCase{"(555) 123-4567", "5551234567"},
                                         // Other scripts' digits are not 0-9.
                                         TextCase{"١٢٣ 4５6", "46"}, TextCase{"a\0" "1"s, "1"}));

class NormalizePhoneNumberTest : public testing::TestWithParam<TextCase> {};

TEST_P(NormalizePhoneNumberTest, GivesTenSevenOrNoDigits) {
    EXPECT_EQ(NormalizePhoneNumber(GetParam().input), GetParam().expected);
}

// Traced: ten digits not starting with 0 or 1 are kept; a number of eleven or more digits that
// starts with 1 loses the 1 and keeps the next ten; seven digits are kept, but "123-4567" gives
// empty because it starts with 1; eight, nine, or eleven digits not starting with 1 give empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizePhoneNumberTest,
    testing::Values(TextCase{"(555) 123-4567", "5551234567"}, TextCase{"1 (555) 123-4567", "5551234567"},
                    TextCase{"+1-555-123-4567", "5551234567"}, TextCase{"15551234567", "5551234567"},
                    TextCase{"555-1234", "5551234"}, TextCase{"123-4567", ""},
                    // A leading 1 followed by twelve digits keeps the first ten of them.
                    TextCase{"1555123456789", "5551234567"},
                    TextCase{"25551234567", ""},     // eleven digits, not starting with 1
                    TextCase{"55512345", ""},        // eight digits
                    TextCase{"555123456", ""},       // nine digits
                    TextCase{"1555123456", ""},      // ten digits starting with 1: nine after it
                    TextCase{"0555123456", ""}, TextCase{"0", ""}, TextCase{"none", ""}, TextCase{"", ""}));

}  // namespace
}  // namespace corv
