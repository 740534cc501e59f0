/*
 * Builds the whole message in one string, splitting the text at each LF, and writes it to stderr
 * with one fwrite and a flush.
 */
#include "TerminalMessageService.h"

#include "Printable.h"

#include <cstdio>
#include <string_view>

namespace corv::corvane {

void TerminalMessageService::Show(const std::string& text, MessageIcon icon,
                                  const std::optional<std::string>& caption) {
    std::string shown = IconWord(icon);
    shown += ": ";
    if (caption) shown += "[" + Printable(*caption) + "] ";
    const std::string_view lines(text);
    // A text that ends in LF yields a last empty line, so "a" plus LF prints "a" and then an empty
    // line.
    for (std::size_t start = 0;;) {
        const std::size_t end = lines.find('\n', start);
        std::string_view line = lines.substr(start, end == std::string_view::npos ? end : end - start);
        // Only a CR just before LF is dropped; any other CR reaches Printable and shows as \r.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        shown += Printable(line);
        shown += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
}

}  // namespace corv::corvane
