/*
 * Turns a ValueNo text into a 32-bit integer. scan splits the leading number into sign, integer,
 * fraction and exponent digit strings. ReadValueNoText then rewrites those as
 * 0.<digits>e<magnitude> to settle far-out magnitudes early. Finally from_chars and nearbyint give
 * the rounded value, which is range-checked before the cast.
 */
#include "ValueNoText.h"

#include "host/Error.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace corv {
namespace {

bool isIgnored(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isExponentMark(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// The pieces of the number at the start of the text.
struct NumberText {
    bool negative = false;
    std::string integerDigits;
    std::string fractionDigits;
    bool exponentNegative = false;
    std::string exponentDigits;
};

NumberText scan(std::string_view text) {
    enum class State { Sign, Integer, Fraction, ExponentSign, Exponent };
    NumberText number;
    State state = State::Sign;
    for (char c : text) {
        // Blanks are dropped before any state test, so they never end the number.
        if (isIgnored(c)) continue;
        switch (state) {
        // The first kept character decides the sign; any other character falls through to be read
        // as an integer digit. A second sign, as in "+-1", ends reading with no digits.
        case State::Sign:
            state = State::Integer;
            if (c == '+' || c == '-') {
                number.negative = c == '-';
                continue;
            }
            [[fallthrough]];
        case State::Integer:
            if (isDigit(c)) {
                number.integerDigits += c;
                continue;
            }
            if (c == '.') {
                state = State::Fraction;
                continue;
            }
            if (isExponentMark(c)) {
                state = State::ExponentSign;
                continue;
            }
            return number;
        case State::Fraction:
            if (isDigit(c)) {
                number.fractionDigits += c;
                continue;
            }
            if (isExponentMark(c)) {
                state = State::ExponentSign;
                continue;
            }
            return number;
        case State::ExponentSign:
            state = State::Exponent;
            if (c == '+' || c == '-') {
                number.exponentNegative = c == '-';
                continue;
            }
            [[fallthrough]];
        case State::Exponent:
            if (isDigit(c)) {
                number.exponentDigits += c;
                continue;
            }
            // "12e" ends with no exponent digits, which exponentValue reads as 0, so the value is
            // 12.
            return number;
        }
    }
    return number;
}

// The exponent's value, held within +-10^12 so that later sums cannot overflow.
std::int64_t exponentValue(const NumberText& number) {
    constexpr std::int64_t kCap = 1'000'000'000'000;
    std::int64_t value = 0;
    for (char c : number.exponentDigits) {
        value = value * 10 + (c - '0');
        // Stopping at the cap keeps the loop from overflowing on a very long exponent.
        if (value > kCap) {
            value = kCap;
            break;
        }
    }
    return number.exponentNegative ? -value : value;
}

}  // namespace

std::int32_t ReadValueNoText(std::string_view text) {
    const NumberText number = scan(text);

    // Write the value as 0.<significant digits> x 10^magnitude, with the first
    // significant digit non-zero, so that far too large or far too small values
    // are settled before any conversion.
    std::string digits = number.integerDigits + number.fractionDigits;
    std::int64_t magnitude = static_cast<std::int64_t>(number.integerDigits.size());
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    // No digits, or only zeros, give 0 whatever the sign or exponent, so "-0e99" and "." both read
    // as 0.
    if (firstSignificant == std::string::npos) return 0;
    digits.erase(0, firstSignificant);
    // For "0012.5e1", digits is "00125" and magnitude is 4. The two leading zeros leave "125" and
    // magnitude 2, and the exponent raises it to 3. The text becomes "0.125e3", which is 125.
    magnitude -= static_cast<std::int64_t>(firstSignificant);
    magnitude += exponentValue(number);

    if (magnitude > 20) raiseStandard(errc::Overflow);  // at least 10^20
    if (magnitude < -20) return 0;                        // below 10^-21

    const std::string normalized =
        std::string(number.negative ? "-" : "") + "0." + digits + "e" + std::to_string(magnitude);
    double value = 0.0;
    const auto [end, status] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
    // Any text that from_chars rejects or does not consume whole is reported as overflow too.
    if (status != std::errc() || end != normalized.data() + normalized.size()) raiseStandard(errc::Overflow);

    // nearbyint rounds in the default mode: to nearest, halves to even.
    const double rounded = std::nearbyint(value);
    // The range is tested on the rounded double because converting an out-of-range double to an
    // integer is undefined. For example, "2147483647.5" rounds to 2147483648 and raises.
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        raiseStandard(errc::Overflow);
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace corv
