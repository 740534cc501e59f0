#pragma once
// The errors that corvane itself raises. Every failure prints one line on
// standard error; bad input on the command line (UsageError: an unknown key,
// a value of the wrong kind, a missing database) exits with status 2 and
// changes nothing, any other failure with status 1.

#include "HostErrors.h"
#include "host/Error.h"

#include <string>

namespace corv::corvane {

inline constexpr const char* kSource = "corvane";

namespace errnum {
inline constexpr std::int32_t Usage = refhost::errnum::kObjectErrorBase + 1101;
inline constexpr std::int32_t Plugin = refhost::errnum::kObjectErrorBase + 1102;
inline constexpr std::int32_t NoSuchPerson = refhost::errnum::kObjectErrorBase + 1103;
}  // namespace errnum

class UsageError : public Error {
public:
    explicit UsageError(const std::string& message) : Error(errnum::Usage, kSource, message) {}
};

}  // namespace corv::corvane
