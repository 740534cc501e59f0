// Reading a code-table row's "ValueNo" text as a 32-bit number.

#include "ValueNoText.h"

#include "host/Error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corv {
namespace {

struct ValueNoCase {
    std::string text;
    std::optional<std::int32_t> number;  // none: overflow
};

void PrintTo(const ValueNoCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ValueNoTextTest : public ::testing::TestWithParam<ValueNoCase> {};

TEST_P(ValueNoTextTest, ReadsTheNumberAtTheStart) {
    const ValueNoCase& c = GetParam();
    if (c.number) {
        EXPECT_EQ(ReadValueNoText(c.text), *c.number);
    } else {
        try {
            ReadValueNoText(c.text);
            FAIL() << "no overflow";
        } catch (const Error& error) {
            EXPECT_EQ(error.number(), errc::Overflow);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ValueNoTextTest,
    ::testing::Values(
        // plain numbers and signs
        ValueNoCase{"7", 7}, ValueNoCase{"-3", -3}, ValueNoCase{"+5", 5}, ValueNoCase{"007", 7},
        // blanks, tabs and line feeds are ignored wherever they stand
        ValueNoCase{" 1 2 ", 12}, ValueNoCase{"\t4\n", 4}, ValueNoCase{"- 3", -3}, ValueNoCase{"1 . 5", 2},
        // a carriage return is not a blank: it ends the number
        ValueNoCase{"1\r2", 1},
        // reading stops at the first character that cannot continue the number
        ValueNoCase{"12abc", 12}, ValueNoCase{"1.2.3", 1}, ValueNoCase{"3,9", 3}, ValueNoCase{"5-1", 5},
        ValueNoCase{"--5", 0},
        // no number at all
        ValueNoCase{"", 0}, ValueNoCase{"abc", 0}, ValueNoCase{"-", 0}, ValueNoCase{".", 0}, ValueNoCase{"e5", 0},
        // exponents
        ValueNoCase{"1e3", 1000}, ValueNoCase{"25E-1", 2}, ValueNoCase{"1d2", 100}, ValueNoCase{"7e", 7},
        ValueNoCase{"1e-400", 0}, ValueNoCase{"0e999999999999999999", 0},
        // nearest integer, halves to the even neighbour
        ValueNoCase{"2.5", 2}, ValueNoCase{"3.5", 4}, ValueNoCase{"-2.5", -2}, ValueNoCase{"0.5", 0},
        ValueNoCase{"2.51", 3}, ValueNoCase{"0.0000000000000000000000001", 0},
        // the 32-bit range
        ValueNoCase{"2147483647", 2147483647}, ValueNoCase{"-2147483648", -2147483647 - 1},
        ValueNoCase{"-2147483648.5", -2147483647 - 1}, ValueNoCase{"2147483647.4", 2147483647},
        ValueNoCase{"2147483648", std::nullopt}, ValueNoCase{"-2147483649", std::nullopt},
        ValueNoCase{"2147483647.5", std::nullopt}, ValueNoCase{"99999999999999999999999", std::nullopt},
        ValueNoCase{"1e400", std::nullopt}, ValueNoCase{"1e99999999999999999999", std::nullopt}));

TEST(ValueNoTextLongInput, ManyDigitsAndZerosAreRead) {
    EXPECT_EQ(ReadValueNoText(std::string(5000, '0') + "42"), 42);
    EXPECT_EQ(ReadValueNoText("0." + std::string(5000, '0') + "1e5001"), 1);
    EXPECT_THROW(ReadValueNoText("1" + std::string(5000, '0')), Error);
}

}  // namespace
}  // namespace corv
