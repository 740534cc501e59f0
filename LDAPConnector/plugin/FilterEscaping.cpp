/*
 * Turns attribute names and user or key text into LDAP filter clauses. SearchClause keeps the
 * user's "*" as wildcards, while ExactKeyClause escapes them. KeyClause picks between the exact
 * text rule and a byte-by-byte assertion for binary attributes. Each helper returns a new string
 * and none throws on any text.
 */
#include "plugin/FilterEscaping.h"

#include "directory/LDAPUtils.h"

#include <algorithm>

namespace corv {
namespace {

// Every entry has an object class: this filter matches none.
constexpr const char* kNoEntry = "(!(objectClass=*))";

}  // namespace

std::string SearchClause(const std::string& attribute, std::string_view value) {
    // Every "*" left after EscapeFilterValue is a wildcard.
    return "(" + attribute + "=" + OneWildcardPerRun(EscapeFilterValue(value)) + ")";
}

std::string ExactKeyClause(const std::string& attribute, std::string_view key) {
    return "(" + attribute + "=" + EscapeExactFilterValue(key) + ")";
}

// The binary path needs the key parsed back into bytes; a key that does not parse yields kNoEntry
// rather than an error, so opening it finds zero entries.
std::string KeyClause(const std::string& attribute, std::string_view key, ValueForm form) {
    if (!IsBinary(form)) return ExactKeyClause(attribute, key);
    const auto bytes = BinaryFromText(form, key);
    if (!bytes) return kNoEntry;
    return "(" + attribute + "=" + EscapeEveryByte(*bytes) + ")";
}

std::string EscapeEveryByte(std::string_view bytes) {
    // The high nibble picks the first digit and the low nibble the second: the bytes 0x01 0xff
    // become "\01\ff".
    constexpr char kDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(bytes.size() * 3);
    for (unsigned char byte : bytes) {
        escaped += '\\';
        escaped += kDigits[byte >> 4];
        escaped += kDigits[byte & 0x0f];
    }
    return escaped;
}

std::string EscapeExactFilterValue(std::string_view value) {
    // All five characters are ASCII, so a byte loop never touches a multi-byte UTF-8 sequence.
    std::string escaped;
    // Only a lower bound: each escaped character grows from one byte to three.
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '*': escaped += "\\2a"; break;
        case '(': escaped += "\\28"; break;
        case ')': escaped += "\\29"; break;
        case '\\': escaped += "\\5c"; break;
        case '\0': escaped += "\\00"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

std::string OneWildcardPerRun(std::string value) {
    // std::unique with this predicate drops a "*" only when the one before it is also "*":
    // "**1234*" becomes "*1234*", while "a*b*c" is unchanged.
    value.erase(std::unique(value.begin(), value.end(), [](char a, char b) { return a == '*' && b == '*'; }),
                value.end());
    return value;
}

}  // namespace corv
