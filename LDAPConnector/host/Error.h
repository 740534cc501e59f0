#pragma once
// The one error type of the system: a signed 32-bit number, a source and a
// description. Failures are raised as corv::Error, caught and raised again;
// nothing in the system returns error codes.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corv {

class Error : public std::runtime_error {
public:
    Error(std::int32_t number, std::string source, std::string description);

    std::int32_t number() const noexcept { return number_; }
    const std::string& source() const noexcept { return source_; }
    const std::string& description() const noexcept { return description_; }

private:
    std::int32_t number_;
    std::string source_;
    std::string description_;
};

// Standard runtime error numbers that behaviour depends on.
namespace errc {
inline constexpr std::int32_t InvalidArgument = 5;   // e.g. a missing collection key
inline constexpr std::int32_t Overflow = 6;
inline constexpr std::int32_t SubscriptOutOfRange = 9;
inline constexpr std::int32_t TypeMismatch = 13;
inline constexpr std::int32_t InvalidUseOfNull = 94;
inline constexpr std::int32_t NoSuchMember = 438;   // late-bound read of an unknown property
inline constexpr std::int32_t DuplicateKey = 457;
}  // namespace errc

// Source text of errors raised by the component's own runtime (collections, variants).
inline constexpr const char* kRuntimeSource = "CorvLdapSearch";

// Raises one of the standard runtime errors above with its usual description.
[[noreturn]] void raiseStandard(std::int32_t number);

}  // namespace corv
