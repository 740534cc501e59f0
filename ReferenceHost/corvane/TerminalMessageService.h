#pragma once
// The plug-in's message boxes as corvane shows them, on standard error: the
// icon word and a colon ("critical:", "information:", "exclamation:",
// "none:"), the caption in square brackets when the box gives one, then the
// text. Every line of the text goes through Printable (a line break of the
// text, CR LF or LF, starts a new line), so text the directory sent can
// never act on the terminal.

#include "host/MessageService.h"

namespace corv::corvane {

class TerminalMessageService final : public MessageService {
public:
    void Show(const std::string& text, MessageIcon icon, const std::optional<std::string>& caption) override;
};

}  // namespace corv::corvane
