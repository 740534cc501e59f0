#pragma once
// A directory client for window tests that records every request and hands it
// on: to the libldap client (the real server of the test), or, without one,
// to a scripted client that stands in for a directory whose base entry
// exists: a base-scope search finds that one entry (a row without fields),
// every other search nothing.
// The window searches on a worker thread: the record is kept under a mutex.
// A client made by ShareConnection records into the same log and shares the
// inner client's connection.

#include "ScriptedDirectoryClient.h"

#include "directory/DirectoryClient.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corv::test {

class RecordingDirectoryClient : public DirectoryClient {
public:
    explicit RecordingDirectoryClient(std::shared_ptr<DirectoryClient> inner = nullptr)
        : RecordingDirectoryClient(inner ? std::move(inner) : StandIn(), std::make_shared<Log>()) {}

    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        {
            const std::lock_guard lock(log_->mutex);
            log_->requests.push_back(request);
        }
        return inner_->Search(request);
    }

    std::shared_ptr<DirectoryClient> ShareConnection() override {
        {
            const std::lock_guard lock(log_->mutex);
            ++log_->sharedConnections;
        }
        std::shared_ptr<DirectoryClient> shared = inner_->ShareConnection();
        return std::shared_ptr<RecordingDirectoryClient>(new RecordingDirectoryClient(shared ? shared : inner_, log_));
    }

    std::vector<DirectoryRequest> Requests() const {
        const std::lock_guard lock(log_->mutex);
        return log_->requests;
    }
    // The one requested attribute of each search, in order.
    std::vector<std::string> QueriedAttributes() const {
        std::vector<std::string> names;
        for (const DirectoryRequest& request : Requests()) {
            names.push_back(request.attributes.size() == 1 ? request.attributes.front() : "<several>");
        }
        return names;
    }
    // How many runs of searches asked to share one connection.
    int SharedConnections() const {
        const std::lock_guard lock(log_->mutex);
        return log_->sharedConnections;
    }
    void Clear() {
        const std::lock_guard lock(log_->mutex);
        log_->requests.clear();
        log_->sharedConnections = 0;
    }

private:
    struct Log {
        std::mutex mutex;
        std::vector<DirectoryRequest> requests;
        int sharedConnections = 0;
    };

    RecordingDirectoryClient(std::shared_ptr<DirectoryClient> inner, std::shared_ptr<Log> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    static std::shared_ptr<DirectoryClient> StandIn() {
        auto scripted = std::make_shared<ScriptedDirectoryClient>();
        scripted->answerFor = [](const DirectoryRequest& request) -> std::optional<ScriptedAnswer> {
            if (request.scope == DirectoryScope::Base) return ScriptedAnswer{{Row{}}, std::nullopt};
            return std::nullopt;
        };
        return scripted;
    }

    std::shared_ptr<DirectoryClient> inner_;
    std::shared_ptr<Log> log_;
};

}  // namespace corv::test
