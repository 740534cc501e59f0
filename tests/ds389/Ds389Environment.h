#pragma once
// The one 389 Directory Server of the ds389_tests binary, created before the
// first test and removed after the last: creating an instance takes seconds.

#include "Ds389Fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace corv::test {

class Ds389Environment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override { server_.reset(); }

    // The running server; valid between SetUp and TearDown.
    static Ds389Server& Server() { return *server_; }
    // Where the people live, and how many there are: more than 389-ds's
    // size limit of 2,000, so only paging returns them all.
    static std::string PeopleDN() { return "ou=people," + Ds389Server::BaseDN(); }
    static constexpr int kPeople = 2100;

private:
    static inline std::unique_ptr<Ds389Server> server_;
};

}  // namespace corv::test
