#pragma once
// Shared pieces of the fuzz harnesses: reading structured values out of the
// fuzzer's bytes, and the one way a harness reports a broken property.
//
// An input is read front to back: option bytes with Byte(), texts with
// Field(), which runs to the next separator byte. Separators (0x1D-0x1F, the
// ASCII group, record and unit separators) keep seeds readable and let the
// fuzzer's mutations keep the input's shape; bytes past the end read as 0 and
// empty fields, so every input decodes to something.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace corv::fuzz {

inline constexpr char kGroupSeparator = '\x1D';   // between the values of one field
inline constexpr char kRecordSeparator = '\x1E';  // between rows / entries
inline constexpr char kUnitSeparator = '\x1F';    // between fields

class FuzzInput {
public:
    // Keeps its own copy, so a reader may be made from a field just read.
    FuzzInput(const std::uint8_t* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {}
    explicit FuzzInput(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }

    // The next byte, or 0 past the end.
    std::uint8_t Byte() { return AtEnd() ? 0 : static_cast<std::uint8_t>(text_[pos_++]); }

    // The bytes up to the next `separator` (consumed, not returned) or the end.
    std::string Field(char separator = kUnitSeparator) {
        if (AtEnd()) return {};
        const std::size_t end = text_.find(separator, pos_);
        const std::size_t stop = end == std::string::npos ? text_.size() : end;
        std::string field = text_.substr(pos_, stop - pos_);
        pos_ = end == std::string::npos ? text_.size() : end + 1;
        return field;
    }

    // The rest of the input.
    std::string Rest() {
        std::string rest = AtEnd() ? std::string() : text_.substr(pos_);
        pos_ = text_.size();
        return rest;
    }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

// Splits a text at every `separator`; "" gives one empty part.
inline std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// The text with bytes outside printable ASCII written as \xNN, for reports.
inline std::string Printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// A broken property: say which, then abort so the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* harness, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", harness, what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace corv::fuzz
