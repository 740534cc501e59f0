#pragma once
// Every message box of the plug-in goes through one message service: a text,
// an icon, an optional caption of its own, and an OK button only. A box that
// gives no caption shows the plug-in's title, "LDAP Name Importer".
//
// The service is process-wide and replaceable: the library installs one that
// shows a window when a GUI application exists, tests install a recording one.

#include <memory>
#include <optional>
#include <string>

namespace corv {

enum class MessageIcon { None, Critical, Exclamation, Information };

inline constexpr const char* kDefaultMessageTitle = "LDAP Name Importer";

class MessageService {
public:
    virtual ~MessageService() = default;
    // Shows one box and returns when the user has closed it.
    virtual void Show(const std::string& text, MessageIcon icon,
                      const std::optional<std::string>& caption) = 0;
};

// Writes one line per box to standard error: the icon word and a colon
// ("critical:", "information:", "exclamation:", "none:"), the caption in
// square brackets when the box gives one, then the text as it stands.
class StderrMessageService : public MessageService {
public:
    void Show(const std::string& text, MessageIcon icon,
              const std::optional<std::string>& caption) override;
};

// Installs the process-wide service (null restores the standard-error one).
void SetMessageService(std::shared_ptr<MessageService> service);
std::shared_ptr<MessageService> GetMessageService();

// Shows a box through the installed service.
void ShowMessage(const std::string& text, MessageIcon icon,
                 const std::optional<std::string>& caption = std::nullopt);

const char* IconWord(MessageIcon icon);

}  // namespace corv
