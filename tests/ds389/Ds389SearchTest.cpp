#include "Ds389Environment.h"

#include <gtest/gtest.h>

using corv::test::Ds389Environment;

TEST(Ds389Smoke, Starts) {
    EXPECT_NE(Ds389Environment::Server().AccessLogText().find("SRCH"), std::string::npos);
}
