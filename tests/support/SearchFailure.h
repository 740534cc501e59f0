#pragma once
// The failure a whole search raises, or none: lets a test compare the error
// number and description instead of only seeing that something was thrown.

#include "directory/LDAPDirectorySearch.h"
#include "host/Error.h"

#include <optional>

namespace corv::test {

inline std::optional<Error> FailureOf(LDAPDirectorySearch& query) {
    try {
        (void)query.Search();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace corv::test
