// LDAPDirectorySearch with its default (libldap) client against a throwaway
// slapd: the whole path from properties to mapped errors.

#include "SearchFailure.h"
#include "SlapdFixture.h"
#include "directory/LDAPDirectorySearch.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace corv;
using corv::test::SlapdServer;

namespace {

class QueryAgainstServer : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test searches the same server. It holds three people
    // under ou=people, which is the count the first test expects.
    static void SetUpTestSuite() {
        server = std::make_unique<SlapdServer>();
        server->AddOrganizationalUnit("people");
        server->AddPeople("ou=people," + SlapdServer::BaseDN(), 3, "p");
    }
    // Releases the shared server after the last test of the suite.
    static void TearDownTestSuite() { server.reset(); }

    // Runs before each test on a fresh query, so a property that one test changes never reaches
    // the next. sn and mail are always requested in that order, and the attribute list in the last
    // test's description shows this.
    void SetUp() override {
        query.SetServerAddress(server->Address());
        query.SetBindDN(SlapdServer::BindDN());
        query.SetBindPassword(SlapdServer::BindPassword());
        query.SetBaseSearchDN("ou=people," + SlapdServer::BaseDN());
        query.SetFilter("(objectClass=inetOrgPerson)");
        query.AttributesToLoad().Add("sn");
        query.AttributesToLoad().Add("mail");
    }

    std::optional<Error> SearchFailure() { return corv::test::FailureOf(query); }

    static std::unique_ptr<SlapdServer> server;
    LDAPDirectorySearch query;
};

// The static member is defined here and stays null until SetUpTestSuite runs.
std::unique_ptr<SlapdServer> QueryAgainstServer::server;

}  // namespace

TEST_F(QueryAgainstServer, FindsEveryEntryWithEveryRequestedAttribute) {
    auto results = query.Search();
    ASSERT_EQ(results->Count(), 3);
    for (const auto& entry : *results) {
        // It is asked for as "SN" although "sn" was requested, so the lookup must not depend on
        // case.
        EXPECT_TRUE(entry->HasAttribute("SN"));
        EXPECT_TRUE(entry->HasAttribute("mail"));
        EXPECT_TRUE((*entry)["mail"].isNull());  // the people have no mail
    }
}

TEST_F(QueryAgainstServer, NothingFoundIsAnEmptyResult) {
    query.SetFilter("(sn=nobody)");
    EXPECT_EQ(query.Search()->Count(), 0);
}

TEST_F(QueryAgainstServer, RefusedBindNamesTheServerAsSet) {
    query.SetBindPassword("wrong-password-5521");
    std::optional<Error> raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), LDAPErrors::BindError);
    EXPECT_EQ(raised->source(), "LDAP");
    EXPECT_EQ(raised->description(),
              "Could not bind to LDAP directory at " + server->Address() +
                  ". Check Bind Username and Bind Password and verify that the bind user has permission to "
                  "access the LDAP directory.");
    // The wrong password sent to the server must not appear in the text shown to the user.
    EXPECT_EQ(raised->description().find("wrong-password-5521"), std::string::npos);
}

TEST_F(QueryAgainstServer, MissingBaseIsBadAddressOrDN) {
    query.SetBaseSearchDN("ou=nowhere," + SlapdServer::BaseDN());
    std::optional<Error> raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), LDAPErrors::BadAddressOrDNError);
    EXPECT_EQ(raised->source(), "LDAP");
    // The base DN in the expected text is written out, so this passes only while
    // SlapdServer::BaseDN is dc=example,dc=com.
    EXPECT_EQ(raised->description(),
              "LDAP search failed to locate DN. Make sure the Server Address and Base DN settings are correct. "
              "\r\n\r\n  Server: " + server->Address() + "\r\n  Base DN: ou=nowhere,dc=example,dc=com");
}

TEST_F(QueryAgainstServer, UnknownAttributeIsBadAttribute) {
    query.AttributesToLoad().Add("noSuchAttribute");
    std::optional<Error> raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), LDAPErrors::BadAttributeError);
    EXPECT_EQ(raised->source(), "LDAP");
    // Only part of the text is checked: the requested names appear in the order they were added,
    // with sn and mail from SetUp before the unknown one.
    EXPECT_NE(raised->description().find("  Attributes requested: sn,mail,noSuchAttribute"), std::string::npos);
}
