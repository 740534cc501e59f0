/*
 * Decodes and encodes UTF-8 by hand, with one validity check that decoding, checking and repair
 * all share. A sequence is valid only when its lead byte announces 1 to 4 bytes, each following
 * byte is a continuation byte, and the code point is not overlong, not above U+10FFFF and not a
 * surrogate. Invalid bytes are consumed one at a time, and each one becomes U+FFFD.
 */
#include "Utf8.h"

namespace corv::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence at pos, or 0 when the bytes there are invalid.
std::size_t validSequence(std::string_view s, std::size_t pos, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, min = 0x10000;
    else return 0;
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 would decode to 0, which is below 0x80, so this
    // returns 0, and next then turns C0 and the lone 80 into two U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

char32_t next(std::string_view text, std::size_t& pos) {
    char32_t cp = 0;
    const std::size_t len = validSequence(text, pos, cp);
    if (len == 0) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isValid(std::string_view text) {
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = validSequence(text, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string repair(std::string_view text) {
    // Valid text is returned unchanged without re-encoding; only invalid text is rebuilt code
    // point by code point.
    if (isValid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) append(out, next(text, pos));
    return out;
}

std::size_t length(std::string_view text) {
    std::size_t count = 0;
    // Counts the bytes that start a character, so "é", stored as C3 A9, counts as 1.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

std::string left(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Stops after count code points or at the end of the text; an invalid byte counts as one code
    // point.
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) next(text, pos);
    return std::string(text.substr(0, pos));
}

}  // namespace corv::utf8
