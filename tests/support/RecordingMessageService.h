#pragma once
// A message service for tests: records every box instead of showing it, so no
// test ever blocks on a modal window. Installed for the lifetime of the object.

#include "host/MessageService.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corv::test {

struct RecordedMessage {
    std::string text;
    MessageIcon icon;
    std::optional<std::string> caption;
};

class RecordingMessageService : public MessageService {
public:
    void Show(const std::string& text, MessageIcon icon, const std::optional<std::string>& caption) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({text, icon, caption});
    }
    std::vector<RecordedMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedMessage> messages_;
};

// Installs a recording service and restores the standard one when destroyed.
class ScopedRecordingMessages {
public:
    ScopedRecordingMessages() : service_(std::make_shared<RecordingMessageService>()) { SetMessageService(service_); }
    ~ScopedRecordingMessages() { SetMessageService(nullptr); }
    ScopedRecordingMessages(const ScopedRecordingMessages&) = delete;
    ScopedRecordingMessages& operator=(const ScopedRecordingMessages&) = delete;

    RecordingMessageService& operator*() const { return *service_; }
    RecordingMessageService* operator->() const { return service_.get(); }

private:
    std::shared_ptr<RecordingMessageService> service_;
};

}  // namespace corv::test
