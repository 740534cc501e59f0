/*
 * Keeps one search's time limit on the steady clock and turns the time left into the forms its
 * callers need: libldap timevals, poll() milliseconds and whole seconds for the server's own
 * limit. An unlimited deadline answers each of these with its "for ever" value, and a cancellable
 * one caps each wait at a short slice.
 */
#include "directory/openldap/Deadline.h"

#include <algorithm>

namespace corv::openldap {
namespace {

using namespace std::chrono;

constexpr timeval kNoTimeLimit{-1, 0};  // libldap's "wait for ever"
// The longest single wait of a search that may be cancelled: how late a
// cancellation may be noticed.
constexpr milliseconds kCancellationSlice{100};

}  // namespace

Deadline::Deadline(std::int32_t seconds, std::shared_ptr<const Cancellation> cancellation)
    : seconds_(seconds),
      end_(steady_clock::now() + std::chrono::seconds(seconds)),
      cancellation_(std::move(cancellation)) {}

Deadline Deadline::Within(std::int32_t seconds) const {
    auto end = steady_clock::now() + std::chrono::seconds(seconds);
    // A limited deadline that ends first is returned as it is. Example: with 3 s left, Within(5)
    // returns this one; with 30 s left, it gives a new 5 s deadline that shares the same
    // cancellation.
    if (!Unlimited() && end_ <= end) return *this;
    return Deadline(seconds, end, cancellation_);
}

bool Deadline::Passed() const { return !Unlimited() && steady_clock::now() >= end_; }

timeval Deadline::Remaining() const {
    if (Unlimited()) return kNoTimeLimit;
    // The 1 ms floor keeps a deadline that has just passed from yielding a zero or negative wait.
    auto left = std::max(duration_cast<microseconds>(end_ - steady_clock::now()), microseconds(1000));
    return timeval{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
}

timeval Deadline::NextWait() const {
    if (!cancellation_) return Remaining();
    const timeval slice{0, static_cast<suseconds_t>(duration_cast<microseconds>(kCancellationSlice).count())};
    if (Unlimited()) return slice;
    const timeval left = Remaining();
    // Example: 40 ms left gives a 40 ms wait; 2 s left gives the 100 ms slice.
    return timercmp(&left, &slice, <) ? left : slice;
}

int Deadline::ServerTimeLimit() const {
    if (Unlimited()) return 0;
    auto left = duration_cast<milliseconds>(end_ - steady_clock::now()).count();
    // Rounded up, and at least 1, because 0 would mean no limit to the server. Example: 1,001 ms
    // left gives 2; a passed deadline gives 1.
    return static_cast<int>(std::max<long long>(1, (left + 999) / 1000));
}

int PollMilliseconds(const timeval& wait) {
    if (wait.tv_sec < 0) return -1;
    // Example: {0, 1500} gives 2 ms.
    return static_cast<int>(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
}

}  // namespace corv::openldap
