#pragma once
// The one error type of the system: a signed 32-bit number, a source and a
// description. Failures are raised as corv::Error, caught and raised again;
// nothing in the system returns error codes.

#include "ErrorNumbers.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Raises one of the standard runtime errors (errc) with its usual description.
[[noreturn]] void raiseStandard(std::int32_t number);

// The message a caught failure shows the user: an Error's description, any
// other exception's text, or `whenUnknown` for anything else.
std::string describeFailure(std::exception_ptr failure, std::string_view whenUnknown);

}  // namespace corv
