#pragma once
// Stateless text helpers for LDAP filters and directory values. Characters are
// Unicode code points (UTF-8 in, UTF-8 out). None of them fails on any text.

#include <string>
#include <string_view>

namespace corv {

// Escapes "(", ")", "\" and NUL as \28, \29, \5C, \00. "*" is left alone on
// purpose: it keeps its wildcard meaning in the person search.
std::string EscapeFilterValue(std::string_view value);

// "\" and two upper-case hexadecimal digits of the character's code.
std::string EscapeFilterChar(char32_t c);

// The ASCII digits 0-9 of a text, in order.
std::string DigitsOnly(std::string_view text);

// 10 digits, 7 digits or empty: a leading 0 gives empty, a leading 1 is taken
// as the country prefix and the next 10 digits are kept.
std::string NormalizePhoneNumber(std::string_view text);

}  // namespace corv
