/*
 * Reads one line from the given stream. Only when that stream is std::cin and standard input is a
 * terminal does it prompt and hide typing through EchoOff, whose destructor restores the saved
 * settings even when getline throws.
 */
#include "SecretInput.h"

#include "CommandErrors.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace corv::corvane {
namespace {

// Switches terminal echo off for its lifetime.
class EchoOff {
public:
    EchoOff() {
        // When standard input has no terminal settings, active_ stays false and the destructor
        // leaves the terminal alone.
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

std::string readSecretLine(std::istream& in, std::ostream& prompt, const std::string& name) {
    const bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO);
    std::string line;
    bool got = false;
    if (terminal) {
        prompt << name << ": " << std::flush;
        EchoOff echoOff;
        got = static_cast<bool>(std::getline(in, line));
        // The Enter key was not echoed either, so the prompt line is ended here.
        prompt << '\n';
    } else {
        got = static_cast<bool>(std::getline(in, line));
    }
    if (!got) throw UsageError("no value for " + name + " on standard input");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace corv::corvane
