#pragma once
// The end-to-end fixture: one slapd per test suite, and per test a new host
// database and an organizational unit of its own, which is the plug-in's base
// DN, so the entries one test adds are invisible to the others. The plug-in's
// settings map every person field onto an attribute the server knows; the
// SSN and the student ID go to employeeNumber and departmentNumber.
//
//   AddPerson("jdoe", {{"givenName", {"John"}}, {"sn", {"Doe"}}});
//   RunResult r = Corvane({"open", "jdoe"});

#include "CorvaneRunner.h"
#include "SlapdFixture.h"
#include "TempHost.h"

#include "HostDatabase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corv::test {

struct Attribute {
    std::string name;
    std::vector<std::string> values;
};

// The settings of a test database, key and text; numbers and the flag are
// written by the fixture.
inline constexpr std::int32_t kPhoneType = 1, kPhone2Type = 4, kPhone3Type = 3;

class DirectoryHostTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Adds cn=<uniqueId>,<this test's unit> (inetOrgPerson with adUser) with
    // sAMAccountName <uniqueId> and the given attributes; returns its DN.
    std::string AddPerson(const std::string& uniqueId, const std::vector<Attribute>& attributes,
                          const std::string& cn = "");

    // Runs corvane on this test's database.
    RunResult Corvane(std::vector<std::string> args, RunOptions options = {}) const;

    // Settings of this test's database.
    void SetText(const std::string& key, const std::string& value);
    void SetFlag(const std::string& key, bool value);

    // Rows of the mapping table: (PersonNo, LdapId), in insertion order.
    std::vector<std::pair<std::int64_t, std::string>> MappingRows() const;
    int PersonCount() const;

    // A mark in the server's count of connections, and how many connections
    // it accepted since, besides the mark's own. Taking a mark asks the
    // server over a connection of its own: slapd numbers connections in the
    // order it accepts them and logs the number with the request, so the
    // count does not depend on when slapd logs its "ACCEPT" lines (which may
    // come after the connection's answers).
    static long ConnectionMark();
    static long ConnectionsSince(long mark) { return ConnectionMark() - mark - 1; }

    static SlapdServer& Server() { return *server_; }
    const std::string& Unit() const { return unit_; }

    TempFolder folder;
    std::filesystem::path dbPath = folder.file("host.db");

private:
    static std::unique_ptr<SlapdServer> server_;
    std::string unit_;
};

// Human-readable form of a corvane run, for assertion messages.
std::string Describe(const RunResult& r);

}  // namespace corv::test
