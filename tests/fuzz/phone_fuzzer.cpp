// DigitsOnly and NormalizePhoneNumber over any bytes.
//
// DigitsOnly gives exactly the ASCII digits of its input, in order (no byte
// of a multi-byte UTF-8 character is an ASCII digit, valid or not).
// NormalizePhoneNumber gives ASCII digits only, 0, 7 or 10 of them, and is the
// rule written out below: a leading 0 gives nothing; a leading 1 is a country
// prefix, the next ten digits are kept when there are ten; otherwise exactly
// seven or ten digits are kept as they are.

#include "FuzzInput.h"

#include "directory/LDAPUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace corv::fuzz {
namespace {

constexpr const char* kHarness = "phone";

std::string referenceDigits(std::string_view text) {
    std::string digits;
    for (unsigned char c : text)
        if (c >= '0' && c <= '9') digits += static_cast<char>(c);
    return digits;
}

std::string referencePhone(const std::string& digits) {
    if (digits.empty() || digits[0] == '0') return {};
    if (digits[0] == '1') return digits.size() >= 11 ? digits.substr(1, 10) : std::string();
    return digits.size() == 7 || digits.size() == 10 ? digits : std::string();
}

bool allAsciiDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace
}  // namespace corv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corv::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string digits = corv::DigitsOnly(text);
    if (!allAsciiDigits(digits)) Fail(kHarness, "DigitsOnly gave a non-digit: " + Printable(digits));
    if (digits != referenceDigits(text)) Fail(kHarness, "DigitsOnly lost or added digits: " + Printable(digits));

    const std::string phone = corv::NormalizePhoneNumber(text);
    if (!allAsciiDigits(phone)) Fail(kHarness, "NormalizePhoneNumber gave a non-digit: " + Printable(phone));
    if (phone.size() != 0 && phone.size() != 7 && phone.size() != 10)
        Fail(kHarness, "NormalizePhoneNumber gave " + std::to_string(phone.size()) + " digits");
    if (phone != referencePhone(digits))
        Fail(kHarness, "NormalizePhoneNumber gave " + Printable(phone) + " for the digits " + digits);
    return 0;
}
