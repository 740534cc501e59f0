/*
 * Routes every message box through one process-wide service held in a function-local static and
 * guarded by a mutex. Installing and reading both take the lock, and when nothing is installed the
 * first read installs a standard-error service, so a caller always gets one. Show runs on a
 * returned copy of the pointer, outside the lock.
 */
#include "MessageService.h"

#include <cstdio>
#include <mutex>

namespace corv {
namespace {

std::mutex& serviceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<MessageService>& installedService() {
    static std::shared_ptr<MessageService> service;
    return service;
}

}  // namespace

const char* IconWord(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Critical: return "critical";
    case MessageIcon::Exclamation: return "exclamation";
    case MessageIcon::Information: return "information";
    case MessageIcon::None: break;
    }
    return "none";
}

void StderrMessageService::Show(const std::string& text, MessageIcon icon,
                                const std::optional<std::string>& caption) {
    // For example, Exclamation with the caption "Save" and the text "Done" writes the line
    // "exclamation: [Save] Done".
    std::string line = IconWord(icon);
    line += ": ";
    if (caption) line += "[" + *caption + "] ";
    line += text;
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void SetMessageService(std::shared_ptr<MessageService> service) {
    std::lock_guard lock(serviceMutex());
    installedService() = std::move(service);
}

std::shared_ptr<MessageService> GetMessageService() {
    std::lock_guard lock(serviceMutex());
    if (!installedService()) installedService() = std::make_shared<StderrMessageService>();
    return installedService();
}

void ShowMessage(const std::string& text, MessageIcon icon, const std::optional<std::string>& caption) {
    GetMessageService()->Show(text, icon, caption);
}

}  // namespace corv
