#pragma once
// Reading the value number of a code-table row from the text of its "ValueNo"
// element, the way the host's code tables have always been read:
//
//   - blanks, tabs and line feeds are ignored wherever they stand (" 1 2 " is 12);
//   - an optional sign, digits, one decimal point and an exponent (e/E/d/D with
//     an optional sign) are read; reading stops at the first character that
//     cannot continue the number ("12abc" is 12, "1.2.3" is 1.2);
//   - a text without a number reads as 0 ("", "abc", "-");
//   - the value is rounded to the nearest 32-bit integer, a half going to the
//     even neighbour ("2.5" is 2, "3.5" is 4);
//   - a value outside the 32-bit range raises corv::Error with errc::Overflow.
//
// Takes any bytes and never reads past the view; safe for untrusted input.

#include <cstdint>
#include <string_view>

namespace corv {

std::int32_t ReadValueNoText(std::string_view text);

}  // namespace corv
