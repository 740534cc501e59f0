// The host database fails under the plug-in: locked by another writer, or
// without the mapping table. The user sees the database's own message and
// nothing is written.

#include "OtherConnection.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

using namespace corv;
using namespace corv::test;

namespace {

class HostDatabaseFault : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = StartDirectory(); }
    static void TearDownTestSuite() { server.reset(); }

    bool Shown(const std::string& text) const {
        const auto shown = messages->messages();
        return std::any_of(shown.begin(), shown.end(),
                           [&](const RecordedMessage& m) { return m.text.find(text) != std::string::npos; });
    }

    static std::unique_ptr<SlapdServer> server;
    PluginHost host{*server};
    ScopedRecordingMessages messages;
};

std::unique_ptr<SlapdServer> HostDatabaseFault::server;

// How the other program holds the database: IMMEDIATE keeps other writers
// out (the person's save fails), EXCLUSIVE readers too (the mapping lookup fails).
class LockedDatabase : public HostDatabaseFault, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Reliability, LockedDatabase, ::testing::Values("BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"));

}  // namespace

TEST_P(LockedDatabase, AnImportShowsTheDatabaseMessageAndWritesNothing) {
    // The host waits 5 s for a lock; the test needs no such patience.
    sqlite3_busy_timeout(host.database()->connection().handle(), 50);
    const TableRows before = host.Counts();
    OtherConnection other(host.path());
    other.Exec(GetParam());

    const Variant answer = host.plugin().OpenRecord(Variant("big42"));
    other.Exec("ROLLBACK");

    EXPECT_TRUE(answer.isEmpty()) << answer.text();
    const auto shown = messages->messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(Shown("database is locked")) << Describe(shown);
    EXPECT_EQ(shown.back().icon, MessageIcon::Critical) << Describe(shown);
    EXPECT_EQ(host.Counts(), before);
    ExpectSecretNowhere(*messages, *server, SlapdServer::BindPassword());

    // Once the lock is gone the same entry imports once.
    const Variant personNo = host.plugin().OpenRecord(Variant("big42"));
    ASSERT_FALSE(personNo.isEmpty()) << Describe(messages->messages());
    EXPECT_EQ(host.MappedIds(personNo.toInt32()), std::vector<std::string>{"big42"});
    EXPECT_EQ(host.Counts(), OnePersonMore(before));
}

TEST_F(HostDatabaseFault, WithoutTheMappingTableSearchAndOpenShowTheDatabaseMessageAndWriteNothing) {
    host.database()->connection().exec("DROP TABLE LdapPersonSearch_MappingTable");
    const TableRows before = host.Counts();
    const std::string noTable = "no such table: LdapPersonSearch_MappingTable";

    const auto document = host.plugin().FindRecords(LastName("big-sn-42"));
    EXPECT_EQ(document, nullptr) << Xml(*document);
    const Variant answer = host.plugin().OpenRecord(Variant("big42"));
    EXPECT_TRUE(answer.isEmpty()) << answer.text();

    const auto shown = messages->messages();
    ASSERT_EQ(shown.size(), 2u) << Describe(shown);
    for (const RecordedMessage& message : shown) {
        EXPECT_EQ(message.icon, MessageIcon::Critical);
        EXPECT_EQ(message.text, noTable);
    }
    EXPECT_EQ(host.Counts(), before);
    ExpectSecretNowhere(*messages, *server, SlapdServer::BindPassword());
}
