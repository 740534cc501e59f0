#pragma once
// Text as corvane writes it to a terminal: shown, never obeyed. Control
// characters are escaped (\n, \r, \t, \xNN for the other C0 characters and
// DEL, \u0080..\u009F for C1), and bytes that are no UTF-8 as \xNN, so a
// value stays on one line and nothing in it can move the cursor, clear the
// screen or retitle the window. The one escaping of the program: the tables,
// the settings and the plug-in's messages all go through it.

#include <string>
#include <string_view>

namespace corv::corvane {

std::string Printable(std::string_view text);

}  // namespace corv::corvane
