#pragma once
// What one search may hold in memory. Everything a search keeps because of
// what the server sent counts against one ceiling: the entry in hand (its
// values, ranged values included), charged by the directory client while it
// reads the entry and released when it moves on; and whatever the caller
// builds from the entries (a result list, a collection of entries), charged
// by the caller as it adds each one and kept for the rest of the search.
// A server that pages without end, or sends huge values, then ends the
// search with openldap_failure::TooLarge instead of exhausting the process.
//
// One SearchMemory per search, shared by the client (DirectoryRequest::memory)
// and the caller; used by one thread at a time, as the search is.
//
//   auto memory = std::make_shared<SearchMemory>(openldap::kSearchMemoryCeilingBytes);
//   request.memory = memory;                    // the client charges the entry in hand
//   memory->Charge(bytes, "the result list");   // the caller, per listed entry

#include <cstddef>
#include <string_view>

namespace corv {

class SearchMemory {
public:
    explicit SearchMemory(std::size_t ceilingBytes) : ceiling_(ceilingBytes) {}

    // Counts `bytes` more as held. When that would pass the ceiling, counts
    // nothing and raises openldap_failure::TooLarge, whose description says
    // that `what` (e.g. "the result list") grew too large and to narrow the
    // search. `what` is this program's own text, never the server's.
    void Charge(std::size_t bytes, std::string_view what);
    // Counts `bytes` fewer (never below zero): what was charged is no longer held.
    void Release(std::size_t bytes) noexcept { held_ -= bytes < held_ ? bytes : held_; }

    std::size_t Held() const noexcept { return held_; }
    std::size_t Ceiling() const noexcept { return ceiling_; }

private:
    std::size_t ceiling_;
    std::size_t held_ = 0;
};

// A charge that lasts as long as what it stands for: the entry in hand. Set
// replaces the charge with a new amount (the next entry), the destructor and
// Clear hand it back. Without a SearchMemory nothing is counted.
class HeldMemory {
public:
    explicit HeldMemory(SearchMemory* memory = nullptr) : memory_(memory) {}
    ~HeldMemory() { Clear(); }
    HeldMemory(const HeldMemory&) = delete;
    HeldMemory& operator=(const HeldMemory&) = delete;

    // Adds `bytes` to this charge (see SearchMemory::Charge for `what`).
    void Add(std::size_t bytes, std::string_view what);
    // Hands back `bytes` of this charge (at most all of it).
    void Release(std::size_t bytes) noexcept;
    void Clear() noexcept { Release(bytes_); }
    std::size_t Bytes() const noexcept { return bytes_; }

private:
    SearchMemory* memory_;
    std::size_t bytes_ = 0;
};

}  // namespace corv
