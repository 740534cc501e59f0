#include "directory/LDAPUtils.h"

#include "host/Utf8.h"

namespace corv {
namespace {

bool needsFilterEscape(char32_t c) {
    return c == U'(' || c == U')' || c == U'\\' || c == U'\0';
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::size_t kPhoneLength = 10;
constexpr std::size_t kLocalPhoneLength = 7;

}  // namespace

std::string EscapeFilterValue(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t pos = 0; pos < value.size();) {
        const std::size_t start = pos;
        const char32_t c = utf8::next(value, pos);
        if (needsFilterEscape(c))
            result += EscapeFilterChar(c);
        else
            result.append(value.substr(start, pos - start));  // the original bytes, untouched
    }
    return result;
}

std::string EscapeFilterChar(char32_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The last two hexadecimal digits of the code; only four small codes reach here.
    std::string result = "\\";
    result += kHex[(c >> 4) & 0xF];
    result += kHex[c & 0xF];
    return result;
}

std::string DigitsOnly(std::string_view text) {
    // Bytes of multi-byte UTF-8 sequences are never ASCII, so a byte test is a character test.
    std::string result;
    for (char c : text)
        if (isAsciiDigit(c)) result += c;
    return result;
}

std::string NormalizePhoneNumber(std::string_view text) {
    const std::string digits = DigitsOnly(text);
    if (digits.empty() || digits.front() == '0') return {};
    if (digits.front() == '1') {
        // A leading 1 is the country prefix: the ten digits after it, if there are ten.
        const std::string rest = digits.substr(1);
        return rest.size() >= kPhoneLength ? rest.substr(0, kPhoneLength) : std::string();
    }
    return digits.size() == kPhoneLength || digits.size() == kLocalPhoneLength ? digits : std::string();
}

}  // namespace corv
