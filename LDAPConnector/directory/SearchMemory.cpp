/*
 * Counts the bytes one search holds against one ceiling. HeldMemory passes each addition to its
 * SearchMemory and keeps its own total, so Release and Clear never hand back more than that
 * HeldMemory added.
 */
#include "directory/SearchMemory.h"

#include "host/Error.h"

#include <algorithm>
#include <string>

namespace corv {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// "1024 MiB", or bytes for a ceiling below one MiB (tests set such ceilings).
std::string Amount(std::size_t bytes) {
    if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

void SearchMemory::Charge(std::size_t bytes, std::string_view what) {
    // Written as a subtraction so that held_ + bytes cannot overflow. Since held_ never passes
    // ceiling_, ceiling_ - held_ never wraps.
    if (bytes <= ceiling_ - held_) {
        held_ += bytes;
        return;
    }
    throw Error(openldap_failure::TooLarge, openldap_failure::kSource,
                "The answer to this search is too large: " + std::string(what) + " would take more than " +
                    Amount(ceiling_) +
                    " of memory, the most one search may hold. Narrow the search so that fewer or smaller "
                    "entries match.");
}

void HeldMemory::Add(std::size_t bytes, std::string_view what) {
    if (!memory_) return;
    memory_->Charge(bytes, what);
    // This runs only after Charge succeeds, so a refused charge leaves this total as it was.
    bytes_ += bytes;
}

void HeldMemory::Release(std::size_t bytes) noexcept {
    bytes = std::min(bytes, bytes_);
    if (memory_) memory_->Release(bytes);
    bytes_ -= bytes;
}

}  // namespace corv
