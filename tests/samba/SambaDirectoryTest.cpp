// LDAPDirectorySearch with its libldap client against a Samba Active
// Directory domain controller: what Active Directory answers differently
// from OpenLDAP, and the failures an administrator meets there.

#include "SambaEnvironment.h"
#include "SearchFailure.h"
#include "directory/LDAPDirectorySearch.h"
#include "directory/openldap/Failures.h"
#include "host/Error.h"
#include "host/OrderedCollection.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>

using namespace corv;
using corv::test::SambaDomain;
using corv::test::SambaEnvironment;

namespace {

class SambaQuery : public ::testing::Test {
protected:
    void SetUp() override {
        query.SetServerAddress(SambaEnvironment::Server().Address());
        query.SetBindDN(SambaDomain::BindDN());
        query.SetBindPassword(SambaDomain::BindPassword());
        query.SetBaseSearchDN(SambaDomain::UsersDN());
        query.SetFilter("(&(objectClass=user)(sAMAccountName=p*))");
        query.AttributesToLoad().Add("sAMAccountName");
        query.AttributesToLoad().Add("sn");
    }

    std::optional<Error> SearchFailure() { return corv::test::FailureOf(query); }

    LDAPDirectorySearch query;
};

}  // namespace

// Samba, like Active Directory, answers at most 1,000 entries per search
// request; only paging reads all 1,200, each once.
TEST_F(SambaQuery, ReadsEveryPersonPastTheServersPageLimit) {
    auto results = query.Search();
    std::set<std::string> ids;
    for (const auto& entry : *results) ids.insert((*entry)["sAMAccountName"].text());
    EXPECT_EQ(results->Count(), SambaEnvironment::kPeople);
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(SambaEnvironment::kPeople));
    EXPECT_TRUE(ids.count("p1") && ids.count("p1200"));
}

// From the domain root the server also sends continuation references into
// the configuration and DNS partitions; they are skipped, not followed.
TEST_F(SambaQuery, SearchesFromTheDomainRoot) {
    query.SetBaseSearchDN(SambaDomain::BaseDN());
    query.SetFilter("(sAMAccountName=p17)");
    auto results = query.Search();
    ASSERT_EQ(results->Count(), 1);
    EXPECT_EQ((*results->Item(1))["sn"].text(), "p-sn-17");
}

// Active Directory publishes objectGUID and objectSid with the Octet String
// syntax: every person's comes as text, a GUID and a SID of the domain, one
// per person as sAMAccountName is.
TEST_F(SambaQuery, BinaryIdsComeAsTheirTextForEveryPerson) {
    query.AttributesToLoad().Add("objectGUID");
    query.AttributesToLoad().Add("objectSid");
    auto results = query.Search();
    ASSERT_EQ(results->Count(), SambaEnvironment::kPeople);
    const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    const std::regex sid("S-1-5-21-[0-9]+-[0-9]+-[0-9]+-[0-9]+");
    std::set<std::string> guids, sids, accounts;
    for (const auto& entry : *results) {
        const std::string g = (*entry)["objectGUID"].text();
        const std::string s = (*entry)["objectSid"].text();
        EXPECT_TRUE(std::regex_match(g, guid)) << g;
        EXPECT_TRUE(std::regex_match(s, sid)) << s;
        guids.insert(g);
        sids.insert(s);
        accounts.insert((*entry)["sAMAccountName"].text());
    }
    EXPECT_EQ(guids.size(), accounts.size());
    EXPECT_EQ(sids.size(), accounts.size());
}

// Active Directory sends an attribute with many values in ranges. Samba does
// so when a range is asked for, and answers the further range requests as
// Active Directory does: asked for the first two members of a group of five,
// the client reads the other three itself, from the server's answers.
TEST_F(SambaQuery, RangedValuesAreReadToTheEnd) {
    const std::string group = "CN=corv-ranged," + SambaDomain::UsersDN();
    std::set<std::string> members;
    std::string ldif = "dn: " + group + "\nobjectClass: group\nsAMAccountName: corv-ranged\n";
    for (int n = 1; n <= 5; ++n) {
        members.insert("CN=p-" + std::to_string(n) + "," + SambaDomain::UsersDN());
        ldif += "member: CN=p-" + std::to_string(n) + "," + SambaDomain::UsersDN() + "\n";
    }
    SambaEnvironment::Server().AddLdif(ldif);
    struct RemoveOnExit {
        std::string dn;
        ~RemoveOnExit() {
            try {
                SambaEnvironment::Server().Delete(dn);
            } catch (...) {
            }
        }
    } cleanup{group};

    query.SetFilter("(cn=corv-ranged)");
    query.AttributesToLoad().Clear();
    query.AttributesToLoad().Add("member;range=0-1");
    auto results = query.Search();
    ASSERT_EQ(results->Count(), 1);
    auto values = (*results->Item(1))["member;range=0-1"].objectAs<OrderedCollection>();
    ASSERT_TRUE(values);
    std::set<std::string> read;
    for (std::int32_t i = 1; i <= values->Count(); ++i) read.insert(values->Item(i).text());
    EXPECT_EQ(values->Count(), 5);
    EXPECT_EQ(read, members);
}

class SambaBindName : public SambaQuery, public ::testing::WithParamInterface<std::string> {};

TEST_P(SambaBindName, BindsAndSearches) {
    query.SetBindDN(GetParam());
    query.SetFilter("(sAMAccountName=p42)");
    EXPECT_EQ(query.Search()->Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryFormActiveDirectoryTakes, SambaBindName,
                         ::testing::Values(SambaDomain::BindDN(), SambaDomain::BindUserPrincipalName(),
                                           SambaDomain::BindDownLevelName()));

TEST_F(SambaQuery, AWrongPasswordIsTheBindFailure) {
    query.SetBindPassword("Wrong-Pass-5521");
    auto raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), LDAPErrors::BindError);
    EXPECT_EQ(raised->description().find("Wrong-Pass-5521"), std::string::npos);
}

TEST_F(SambaQuery, AMissingBaseDNIsTheAddressFailure) {
    query.SetBaseSearchDN("OU=Nowhere," + SambaDomain::BaseDN());
    auto raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), LDAPErrors::BadAddressOrDNError) << raised->description();
}

TEST_F(SambaQuery, AnAttributeTheSchemaLacksIsTheAttributeFailure) {
    query.AttributesToLoad().Add("corvNoSuchAttribute");
    auto raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), LDAPErrors::BadAttributeError) << raised->description();
}

// Active Directory lets an anonymous bind through and then refuses every
// read, the schema included, with an operations error (diagnostic 00002020):
// what is missing is a bind user, whether attributes were asked for or not.
TEST_F(SambaQuery, AnAnonymousBindIsTheBindFailure) {
    for (bool withAttributes : {true, false}) {
        SCOPED_TRACE(withAttributes ? "the schema read is refused" : "the search is refused");
        if (!withAttributes) query.AttributesToLoad().Clear();
        query.SetBindDN("");
        query.SetBindPassword("");
        auto raised = SearchFailure();
        ASSERT_TRUE(raised.has_value());
        EXPECT_EQ(raised->number(), LDAPErrors::BindError) << raised->description();
        EXPECT_EQ(raised->description(),
                  "Could not bind to LDAP directory at " + SambaEnvironment::Server().Address() +
                      ". Check Bind Username and Bind Password and verify that the bind user has permission to "
                      "access the LDAP directory.");
    }
}

// Active Directory's usual policy: no simple bind on a connection without encryption.
class SambaRequiringStrongAuth : public SambaQuery {
protected:
    void SetUp() override {
        SambaQuery::SetUp();
        query.SetServerAddress(SambaEnvironment::StrictServer().Address());
    }
};

TEST_F(SambaRequiringStrongAuth, ASimpleBindOnPlainLdapSaysToUseLdaps) {
    auto raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), openldap_failure::Other) << raised->description();
    const std::string& text = raised->description();
    EXPECT_EQ(text.rfind("Binding to " + SambaEnvironment::StrictServer().Uri() + ":389 failed: Strong(er) authentication required (8). "
                         "Additional information: ", 0),
              0u)
        << text;
    const std::string advice =
        "The server accepts this bind only over an encrypted connection: use an ldaps:// address (or StartTLS), or "
        "the Kerberos bind method, which encrypts the connection itself.";
    EXPECT_TRUE(text.ends_with(advice)) << text;
    EXPECT_EQ(text.find(SambaDomain::BindPassword()), std::string::npos);
}
