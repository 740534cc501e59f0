// ReadValueNoText, the reading of a code-table row's "ValueNo" text, over any
// bytes. It must never fail except with corv::Error 6 (overflow), and must
// agree with a reference reading done another way: drop the ignored blanks,
// tabs and line feeds first, take the longest number at the start (sign,
// digits, decimal point, digits, exponent mark e/E/d/D with its sign and
// digits), let strtod turn it into the nearest double, then round that to the
// nearest integer with halves to the even neighbour; outside the 32-bit range
// (or beyond any double) is the overflow.

#include "FuzzInput.h"

#include "forms/ValueNoText.h"
#include "host/Error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace corv::fuzz {
namespace {

constexpr const char* kHarness = "valueno";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value, or nothing for an overflow.
std::optional<std::int32_t> referenceReading(std::string_view text) {
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') compact += c;

    std::size_t i = 0;
    const auto digitsAt = [&] {
        const std::size_t start = i;
        while (i < compact.size() && isDigit(compact[i])) ++i;
        return compact.substr(start, i - start);
    };
    std::string sign;
    if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) sign = compact[i++] == '-' ? "-" : "";
    const std::string whole = digitsAt();
    std::string fraction;
    if (i < compact.size() && compact[i] == '.') {
        ++i;
        fraction = digitsAt();
    }
    std::string exponentSign;
    std::string exponent;
    if (i < compact.size() && std::string_view("eEdD").find(compact[i]) != std::string_view::npos) {
        ++i;
        if (i < compact.size() && (compact[i] == '+' || compact[i] == '-'))
            exponentSign = compact[i++] == '-' ? "-" : "";
        exponent = digitsAt();
    }

    if ((whole + fraction).find_first_not_of('0') == std::string::npos) return 0;  // no digits, or only zeros
    // An exponent past a billion says the same as a billion: no input has that many digits.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size()));
    if (exponent.size() > 9) exponent = "999999999";
    if (exponent.empty()) exponent = "0";

    const std::string number = sign + (whole.empty() ? "0" : whole) + "." + fraction + "e" + exponentSign + exponent;
    errno = 0;
    const double value = std::strtod(number.c_str(), nullptr);
    if (std::isinf(value)) return std::nullopt;
    const double rounded = std::nearbyint(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

}  // namespace
}  // namespace corv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corv::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = referenceReading(text);

    std::optional<std::int32_t> read;
    try {
        read = corv::ReadValueNoText(text);
    } catch (const corv::Error& error) {
        if (error.number() != corv::errc::Overflow)
            Fail(kHarness, "raised " + std::to_string(error.number()) + " for " + Printable(text));
    } catch (const std::exception& error) {
        Fail(kHarness, std::string("raised something else than corv::Error: ") + error.what());
    }
    if (read != expected) {
        const auto show = [](const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "overflow"; };
        Fail(kHarness, "read " + show(read) + " instead of " + show(expected) + " for " + Printable(text));
    }
    return 0;
}
