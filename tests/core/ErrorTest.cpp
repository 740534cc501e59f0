#include "host/Error.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

using corv::describeFailure;

// The description, not the source or number, is what the user reads; a
// failure that carries no text gets the caller's own words.
TEST(DescribeFailure, ShowsWhatTheFailureSaysOrTheCallersTextForAnUnknownOne) {
    const auto described = [](auto failure) {
        return describeFailure(std::make_exception_ptr(failure), "The search failed with an unknown error.");
    };
    EXPECT_EQ(described(corv::Error(corv::LDAPErrors::BindError, corv::kLdapErrorSource, "Bind refused.")),
              "Bind refused.");
    EXPECT_EQ(described(std::runtime_error("out of memory")), "out of memory");
    EXPECT_EQ(described(42), "The search failed with an unknown error.");
}
