// The directory fails the plug-in over the real protocol: the server dies
// while the plug-in talks to it (the libldap client, wrapped only to pull the
// plug at a chosen moment), or refuses the password. The user gets one
// critical message that names no password; no partial result list, no person
// and no mapping row are left behind.

#include "KillAfterFirstRow.h"
#include "PluginHost.h"

#include "directory/DirectoryClient.h"
#include "directory/openldap/Client.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace corv;
using namespace corv::test;

namespace {

// Freezes the server as the search starts and kills it a moment later from
// another thread, so the server dies while the client waits for an answer
// (or, should the thread be quick, before it connects: the same failure).
class KillWhileWaiting : public DirectoryClient {
public:
    explicit KillWhileWaiting(SlapdServer& server) : server_(server) {}

    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        ::kill(server_.Pid(), SIGSTOP);
        std::thread killer([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            server_.Kill();
        });
        struct Joiner {
            std::thread& thread;
            ~Joiner() { thread.join(); }
        } joiner{killer};
        return inner_->Search(request);
    }

private:
    SlapdServer& server_;
    std::shared_ptr<DirectoryClient> inner_ = MakeOpenLdapClient();
};

class DirectoryFault : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = StartDirectory(); }
    static void TearDownTestSuite() { server.reset(); }
    void TearDown() override {
        if (!server->IsRunning()) server->Start();
    }

    // The message of a server that went away after the bind had succeeded.
    static std::string MidAnswerMessage() {
        return "The connection to ldap://" + server->Address() +
               " ended in the middle of the answer: Can't contact LDAP server (-1)";
    }

    // The message of a server that is gone before it answered the bind: the base-DN-or-server class.
    static std::string ServerGoneMessage() {
        return "LDAP search failed to locate DN. Make sure the Server Address and Base DN settings are correct. "
               "\r\n\r\n  Server: " + server->Address() + "\r\n  Base DN: " + SlapdServer::BaseDN();
    }

    static std::unique_ptr<SlapdServer> server;
    PluginHost host{*server};
    ScopedRecordingMessages messages;
};

std::unique_ptr<SlapdServer> DirectoryFault::server;

}  // namespace

TEST_F(DirectoryFault, KilledInTheMiddleOfASearchTheSearchEndsWithNoDocumentAndOneCriticalMessage) {
    auto client = std::make_shared<KillAfterFirstRow>([] { server->Kill(); });
    host.plugin().SetDirectoryClient(client);
    const TableRows before = host.Counts();

    const auto document = host.plugin().FindRecords(LastName("big-sn-*"));

    EXPECT_EQ(document, nullptr) << Xml(*document);
    EXPECT_GE(client->rowsHandedOver, 1);
    EXPECT_LT(client->rowsHandedOver, kPeople);
    const auto shown = messages->messages();
    ASSERT_EQ(shown.size(), 1u) << Describe(shown);
    EXPECT_EQ(shown[0].icon, MessageIcon::Critical);
    EXPECT_EQ(shown[0].text, MidAnswerMessage());
    EXPECT_EQ(host.Counts(), before);
    ExpectSecretNowhere(*messages, *server, SlapdServer::BindPassword());
}

TEST_F(DirectoryFault, KilledInTheMiddleOfAnImportNoPersonAndNoMappingRowAreWritten) {
    host.plugin().SetDirectoryClient(std::make_shared<KillWhileWaiting>(*server));
    const TableRows before = host.Counts();

    const Variant answer = host.plugin().OpenRecord(Variant("big17"));

    EXPECT_TRUE(answer.isEmpty()) << answer.text();
    const auto shown = messages->messages();
    ASSERT_EQ(shown.size(), 1u) << Describe(shown);
    EXPECT_EQ(shown[0].icon, MessageIcon::Critical);
    EXPECT_EQ(shown[0].text, ServerGoneMessage());
    EXPECT_EQ(host.Counts(), before);
    ExpectSecretNowhere(*messages, *server, SlapdServer::BindPassword());

    // Nothing was left half-done: with the server back, the entry imports once.
    server->Start();
    host.plugin().SetDirectoryClient(nullptr);
    const Variant personNo = host.plugin().OpenRecord(Variant("big17"));
    ASSERT_FALSE(personNo.isEmpty()) << Describe(messages->messages());
    EXPECT_EQ(host.MappedIds(personNo.toInt32()), std::vector<std::string>{"big17"});
    EXPECT_EQ(host.Counts(), OnePersonMore(before));
}

TEST_F(DirectoryFault, ARefusedPasswordEndsTheSearchAndTheImportWithTheBindMessageOnly) {
    const std::string wrong = "Wrong-Secret-Q9v2!x";
    PluginHost refused(*server, wrong);
    const TableRows before = refused.Counts();

    EXPECT_EQ(refused.plugin().FindRecords(LastName("big-sn-1")), nullptr);
    EXPECT_TRUE(refused.plugin().OpenRecord(Variant("big1")).isEmpty());

    const std::string bindMessage = "Could not bind to LDAP directory at " + server->Address() +
                                    ". Check Bind Username and Bind Password and verify that the bind user "
                                    "has permission to access the LDAP directory.";
    const auto shown = messages->messages();
    ASSERT_EQ(shown.size(), 2u) << Describe(shown);
    for (const RecordedMessage& message : shown) {
        EXPECT_EQ(message.icon, MessageIcon::Critical);
        EXPECT_EQ(message.text, bindMessage);
    }
    EXPECT_EQ(refused.Counts(), before);
    ExpectSecretNowhere(*messages, *server, wrong);
}
