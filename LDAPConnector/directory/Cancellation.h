#pragma once
// A request to stop a directory operation that runs on another thread.
// The thread that may give up on the operation holds one and calls Cancel();
// the operation, handed the same object through its DirectoryRequest, looks
// at it between its waits. The libldap client waits for the server in short
// slices, so it notices within a fraction of a second: it abandons the
// request the server has not answered yet, closes the connection and fails
// with directory_failure::Cancelled. A connect still in progress (name lookup,
// TCP handshake) is not interrupted; it ends within the operation's timeout.
//
//   auto cancellation = std::make_shared<Cancellation>();
//   request.cancellation = cancellation;   // worker thread: client.Search(request)
//   cancellation->Cancel();                // any thread, any number of times

#include <atomic>

namespace corv {

class Cancellation {
public:
    void Cancel() noexcept { requested_.store(true, std::memory_order_release); }
    bool Requested() const noexcept { return requested_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> requested_{false};
};

}  // namespace corv
