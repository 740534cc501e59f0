#pragma once
// Reads a secret from standard input so that it never has to appear in the
// process's argument list. On a terminal the prompt goes to standard error
// and typing is not echoed; otherwise one line is read (a trailing CR LF or
// LF is dropped). Raises UsageError when the input ends before any line.

#include <iosfwd>
#include <string>

namespace corv::corvane {

std::string readSecretLine(std::istream& in, std::ostream& prompt, const std::string& name);

}  // namespace corv::corvane
