#pragma once
// The message service of the library: a QMessageBox (OK only, the message's
// icon, its caption or "LDAP Name Importer" as the title) while a QApplication
// exists, and one line on standard error otherwise (corv::StderrMessageService),
// so a host without a window system still sees every message.

#include "host/MessageService.h"

namespace corv {

class QtMessageService : public MessageService {
public:
    void Show(const std::string& text, MessageIcon icon, const std::optional<std::string>& caption) override;

private:
    StderrMessageService fallback_;
};

// Installs a QtMessageService as the process's message service unless one was
// installed already (a host's or a test's own service stays in place).
void InstallQtMessageServiceIfNone();

}  // namespace corv
