/*
 * Checks Variant's conversions: the text form, the numeric test, rounding to Int32 with its
 * errors, and arrays keeping their elements through a copy. Failures are read as error numbers
 * through errorNumberOf.
 */
#include "ErrorNumber.h"
#include "host/Error.h"
#include "host/Variant.h"

#include <gtest/gtest.h>


#include <cstdint>
#include <limits>

using corv::Variant;

using corv::test::errorNumberOf;

TEST(Variant, TextFormJoinsLikeTheEmptyText) {
    // Empty and null both give empty text. A whole double prints without a fraction (3.0 gives
    // "3") and booleans print as "True" and "False".
    EXPECT_EQ(Variant().text(), "");
    EXPECT_EQ(Variant::null().text(), "");
    EXPECT_EQ(Variant(std::int32_t{-42}).text(), "-42");
    EXPECT_EQ(Variant(std::int16_t{7}).text(), "7");
    EXPECT_EQ(Variant(2.5).text(), "2.5");
    EXPECT_EQ(Variant(3.0).text(), "3");
    EXPECT_EQ(Variant(true).text(), "True");
    EXPECT_EQ(Variant(false).text(), "False");
    EXPECT_EQ(Variant("O'Brien").text(), "O'Brien");
    EXPECT_EQ(errorNumberOf([] { (void)Variant(Variant::Array{}).text(); }), corv::errc::TypeMismatch);
}

TEST(Variant, NumericTest) {
    struct Case { Variant value; bool numeric; };
    // Text is numeric when it parses as a number after spaces are trimmed, exponents included.
    // Empty text, ".", null and an empty Variant are not numeric, while a boolean is.
    const Case cases[] = {
        {Variant("1234"), true},  {Variant(" 12 "), true},  {Variant("-3.5"), true},
        {Variant("1e3"), true},   {Variant(""), false},     {Variant("12a"), false},
        {Variant("."), false},    {Variant::null(), false}, {Variant(), false},
        {Variant(std::int32_t{5}), true}, {Variant(true), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.isNumeric(), c.numeric) << c.value.text();
}

TEST(Variant, ToInt32RoundsHalvesToEven) {
    struct Case { Variant value; std::int32_t expected; };
    // Halves round to the even neighbour: 0.5 gives 0, 1.5 and 2.5 give 2, and -2.5 gives -2. Text
    // rounds the same way ("3.5" gives 4), and true converts to -1.
    const Case cases[] = {
        {Variant(0.5), 0},   {Variant(1.5), 2},     {Variant(2.5), 2},     {Variant(-2.5), -2},
        {Variant(2.6), 3},   {Variant("3.5"), 4},   {Variant("1234"), 1234}, {Variant(true), -1},
        {Variant(2147483647.0), std::numeric_limits<std::int32_t>::max()},
        {Variant(-2147483648.0), std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.toInt32(), c.expected) << c.value.text();
}

TEST(Variant, ToInt32Errors) {
    // One past either end of the Int32 range overflows, as does "1e300". Text that is not a number
    // is a type mismatch, and null raises its own error.
    EXPECT_EQ(errorNumberOf([] { (void)Variant(2147483648.0).toInt32(); }), corv::errc::Overflow);
    EXPECT_EQ(errorNumberOf([] { (void)Variant("-2147483649").toInt32(); }), corv::errc::Overflow);
    EXPECT_EQ(errorNumberOf([] { (void)Variant("1e300").toInt32(); }), corv::errc::Overflow);
    EXPECT_EQ(errorNumberOf([] { (void)Variant("abc").toInt32(); }), corv::errc::TypeMismatch);
    EXPECT_EQ(errorNumberOf([] { (void)Variant::null().toInt32(); }), corv::errc::InvalidUseOfNull);
}

TEST(Variant, ArraysAndObjectsKeepTheirContents) {
    Variant array(Variant::Array{Variant("a"), Variant::null(), Variant(std::int32_t{3})});
    ASSERT_TRUE(array.isArray());
    ASSERT_EQ(array.array().size(), 3u);
    EXPECT_TRUE(array.array()[1].isNull());
    Variant copy = array;
    EXPECT_EQ(copy.array()[2].toInt32(), 3);
    EXPECT_EQ(errorNumberOf([] { (void)Variant("x").array(); }), corv::errc::TypeMismatch);
}
