/*
 * Decodes the text one UTF-8 sequence at a time and copies each sequence's own bytes, unless it is
 * a control character or a byte that does not decode; those become hexadecimal escapes.
 */
#include "Printable.h"

#include "host/Utf8.h"

#include <cstdio>

namespace corv::corvane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendEscaped(std::string& out, const char* format, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = utf8::next(text, at);
        switch (c) {
        case U'\n': shown += "\\n"; break;
        case U'\r': shown += "\\r"; break;
        case U'\t': shown += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                AppendEscaped(shown, "\\x%02X", static_cast<unsigned>(c));
            } else if (c >= 0x80 && c <= 0x9F) {
                AppendEscaped(shown, "\\u%04X", static_cast<unsigned>(c));
            } else if (c == kReplacement && at - start == 1) {
                // A byte that is no UTF-8 (a real U+FFFD takes three).
                AppendEscaped(shown, "\\x%02X", static_cast<unsigned char>(text[start]));
            } else {
                // The original bytes are copied rather than c re-encoded; at - start is the
                // sequence's length in bytes, e.g. 2 for é.
                shown.append(text.substr(start, at - start));
            }
        }
    }
    return shown;
}

}  // namespace corv::corvane
