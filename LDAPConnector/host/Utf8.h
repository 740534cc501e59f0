#pragma once
// UTF-8 text helpers. Every length, cut and character loop of the system
// counts Unicode code points, so no cut ever splits a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace corv::utf8 {

// Replaces every byte sequence that is not valid UTF-8 by U+FFFD.
std::string repair(std::string_view text);

bool isValid(std::string_view text);

// Number of code points (text assumed valid UTF-8).
std::size_t length(std::string_view text);

// The first `count` code points.
std::string left(std::string_view text, std::size_t count);

// Decodes the code point at `pos` and advances `pos` past it. Invalid bytes
// decode as U+FFFD, one byte at a time.
char32_t next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of one code point.
void append(std::string& out, char32_t codePoint);

}  // namespace corv::utf8
