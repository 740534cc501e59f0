#pragma once
// The one time limit of a search: it covers connect, TLS, bind, schema and
// every page together. It also carries the search's cancellation: a wait for
// the server that may be cancelled lasts at most one slice (NextWait), so the
// cancellation is seen promptly.

#include "directory/Cancellation.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <sys/time.h>

namespace corv::openldap {

class Deadline {
public:
    // 0 or less seconds: no limit. A null cancellation: the search cannot be cancelled.
    explicit Deadline(std::int32_t seconds, std::shared_ptr<const Cancellation> cancellation = nullptr);

    // The earlier of this deadline and `seconds` from now.
    Deadline Within(std::int32_t seconds) const;

    bool Unlimited() const { return seconds_ <= 0; }
    bool Passed() const;
    bool Cancelled() const { return cancellation_ && cancellation_->Requested(); }
    std::int32_t Seconds() const { return seconds_; }
    // Time left, at least 1 ms while not passed; libldap's "no limit" {-1, 0}
    // when unlimited.
    timeval Remaining() const;
    // How long one wait for the server may last before the deadline and the
    // cancellation are looked at again: the time left, cut to a short slice
    // when the search can be cancelled; {-1, 0} (for ever) when neither
    // limits it.
    timeval NextWait() const;
    // Whole seconds left, rounded up, for the server's time limit; 0 (none) when unlimited.
    int ServerTimeLimit() const;

private:
    Deadline(std::int32_t seconds, std::chrono::steady_clock::time_point end,
             std::shared_ptr<const Cancellation> cancellation)
        : seconds_(seconds), end_(end), cancellation_(std::move(cancellation)) {}

    std::int32_t seconds_;
    std::chrono::steady_clock::time_point end_;
    std::shared_ptr<const Cancellation> cancellation_;
};

// A wait as poll() takes it: whole milliseconds, rounded up so that a wait
// never ends early; -1 (for ever) for libldap's "no limit" {-1, 0}.
int PollMilliseconds(const timeval& wait);

}  // namespace corv::openldap
