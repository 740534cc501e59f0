/*
 * Checks that length and left count code points rather than bytes, and that repair turns invalid
 * bytes into valid text.
 */
#include "host/Utf8.h"

#include <gtest/gtest.h>

namespace utf8 = corv::utf8;

TEST(Utf8, CountsAndCutsByCodePoint) {
    const std::string name = "Zoë Ångström";  // ë and Å are two bytes each
    // The string has 12 code points; ë, Å and ö take two bytes each, giving 15 bytes.
    EXPECT_EQ(utf8::length(name), 12u);
    EXPECT_EQ(utf8::left(name, 3), "Zoë");
    EXPECT_EQ(utf8::left(name, 5), "Zoë Å");
    EXPECT_EQ(utf8::left(name, 100), name);
    EXPECT_EQ(utf8::left("😀x", 1), "😀");
}

TEST(Utf8, RepairsInvalidBytes) {
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},                     // truncated sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},     // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
    };
    for (const auto& c : cases) {
        // Each invalid byte becomes one three-byte replacement, so the surrogate's three bytes
        // give three replacements.
        EXPECT_EQ(utf8::repair(c.in), c.out);
        EXPECT_TRUE(utf8::isValid(utf8::repair(c.in)));
    }
}
