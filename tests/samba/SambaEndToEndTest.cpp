// corvane against the Samba domain controller, as an administrator of an
// Active Directory domain sets it up: LDAPS with the domain's own CA, an
// import, and no password in anything the program prints.

#include "CorvaneRunner.h"
#include "RefusingPort.h"
#include "SambaEnvironment.h"
#include "SlapdFixture.h"
#include "TempHost.h"

#include "HostPreferenceStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corv::test {
namespace {

class SambaCorvane : public ::testing::Test {
protected:
    void SetUp() override {
        const auto database = refhost::HostDatabase::Create(dbPath);
        refhost::HostPreferenceStore store(database);
        const std::pair<const char*, std::string> texts[] = {
            {"ServerAddress", SambaEnvironment::Server().Address()},
            {"BindUsername", SambaDomain::BindDN()},
            {"BindPassword", SambaDomain::BindPassword()},
            {"BaseDN", SambaDomain::UsersDN()},
            {"UniqueIdAttr", "sAMAccountName"},
            {"FirstNameAttr", "givenName"},
            {"LastNameAttr", "sn"},
            {"MNUAttr", "employeeID"},
        };
        for (const auto& [key, value] : texts) store.WriteText(key, value);
        store.WriteNumber("MNUType", 1);
        store.WriteFlag("IsConfigured", true);
        store.Commit();
    }

    void SetText(const std::string& key, const std::string& value) {
        refhost::HostPreferenceStore store(refhost::HostDatabase::Open(dbPath));
        store.WriteText(key, value);
        store.Commit();
    }

    // corvane on this test's database; the domain's CA is trusted for LDAPS
    // unless another file of trusted authorities is given.
    RunResult Corvane(std::vector<std::string> args, std::optional<std::string> trusted = std::nullopt) {
        args.insert(args.begin(), {"--db", dbPath.string()});
        RunOptions options;
        options.env.emplace("CORVANE_DB", std::nullopt);
        options.env.emplace("CORVANE_PLUGIN", std::nullopt);
        options.env.emplace("LDAPTLS_CACERT", trusted.value_or(SambaEnvironment::Domain().CaCertificateFile().string()));
        options.env.emplace("LDAPTLS_REQCERT", "demand");
        options.folder = folder.path();
        RunResult result = runCorvane(args, options);
        EXPECT_EQ(result.out.find(SambaDomain::BindPassword()), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(SambaDomain::BindPassword()), std::string::npos) << result.err;
        return result;
    }

    // The keys of a search's result table (its first column), in order.
    static std::vector<std::string> ListedKeys(const RunResult& search) {
        std::vector<std::string> keys;
        std::istringstream lines(search.out);
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) keys.push_back(line.substr(0, line.find(' ')));
        return keys;
    }

    // Opens `key`; the person number printed, or "" when none was.
    std::string Open(const std::string& key) {
        RunResult open = Corvane({"open", key});
        EXPECT_EQ(open.status, 0) << Describe(open);
        std::string personNo = open.out;
        if (!personNo.empty() && personNo.back() == '\n') personNo.pop_back();
        return personNo;
    }

    static std::string Describe(const RunResult& r) {
        return "status " + std::to_string(r.status) + "\n--- out:\n" + r.out + "\n--- err:\n" + r.err;
    }

    TempFolder folder;
    std::filesystem::path dbPath = folder.file("host.db");
};

TEST_F(SambaCorvane, SearchesAndImportsOverLdapsWithTheDomainsCertificate) {
    SetText("ServerAddress", SambaEnvironment::Server().LdapsUri());
    RunResult search = Corvane({"search", "--last-name", "p-sn-42"});
    ASSERT_EQ(search.status, 0) << Describe(search);
    EXPECT_NE(search.out.find("p42"), std::string::npos) << search.out;

    RunResult open = Corvane({"open", "p42"});
    ASSERT_EQ(open.status, 0) << Describe(open);
    RunResult person = Corvane({"person", "1", "--format", "json"});
    ASSERT_EQ(person.status, 0) << Describe(person);
    EXPECT_NE(person.out.find("\"p-sn-42\""), std::string::npos) << person.out;
    EXPECT_NE(person.out.find("\"42\""), std::string::npos) << person.out;  // employeeID as the MNU
}

// With objectGUID as the unique id every person is listed, under the GUID's
// text, exactly as many as with sAMAccountName.
TEST_F(SambaCorvane, EveryPersonIsListedUnderItsGuid) {
    RunResult byAccount = Corvane({"search", "--last-name", "p-sn-*"});
    ASSERT_EQ(byAccount.status, 0) << Describe(byAccount);
    SetText("UniqueIdAttr", "objectGUID");
    RunResult byGuid = Corvane({"search", "--last-name", "p-sn-*"});
    ASSERT_EQ(byGuid.status, 0) << Describe(byGuid);

    const std::vector<std::string> accounts = ListedKeys(byAccount), guids = ListedKeys(byGuid);
    EXPECT_EQ(accounts.size(), static_cast<std::size_t>(SambaEnvironment::kPeople));
    EXPECT_EQ(guids.size(), accounts.size());
    EXPECT_EQ(std::set<std::string>(guids.begin(), guids.end()).size(), guids.size());
    const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    for (const auto& key : guids) EXPECT_TRUE(std::regex_match(key, guid)) << key;
}

// The GUID outlives a rename (sAMAccountName and the CN change with a
// person's name): the imported person is still the one opened and left out
// of the list, the other opens under its new name; deleting the person
// forgets the mapping, and an entry gone from the directory is not found.
TEST_F(SambaCorvane, GuidKeyOpensReopensAfterARenameAndForgetsOnDelete) {
    const std::string dn1 = "CN=Gwen Guid," + SambaDomain::UsersDN(), dn2 = "CN=Gus Guid," + SambaDomain::UsersDN();
    SambaEnvironment::Server().AddLdif("dn: " + dn1 + "\nobjectClass: user\nsn: guid-sn\ngivenName: Gwen\n"
                                       "sAMAccountName: gguid1\n\n"
                                       "dn: " + dn2 + "\nobjectClass: user\nsn: guid-sn\ngivenName: Gus\n"
                                       "sAMAccountName: gguid2\n");
    struct RemoveOnExit {
        std::vector<std::string> dns;
        ~RemoveOnExit() {
            for (const auto& dn : dns) {
                try {
                    SambaEnvironment::Server().Delete(dn);
                } catch (...) {
                }
            }
        }
    } cleanup{{dn1, dn2}};
    SetText("UniqueIdAttr", "objectGUID");
    SetText("MNUAttr", "sAMAccountName");

    // Listed in the server's order; which is which is told by opening.
    std::vector<std::string> keys = ListedKeys(Corvane({"search", "--last-name", "guid-sn"}));
    ASSERT_EQ(keys.size(), 2u);
    const std::string first = Open(keys[0]);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Open(keys[0]), first) << "reopened from the mapping table";
    const RunResult firstPerson = Corvane({"person", first, "--format", "json"});
    const bool firstIsGwen = firstPerson.out.find("\"gguid1\"") != std::string::npos;

    // Both renamed, as when people's names change.
    const std::string renamed1 = "CN=Gwen Renamed," + SambaDomain::UsersDN();
    const std::string renamed2 = "CN=Gus Renamed," + SambaDomain::UsersDN();
    SambaEnvironment::Server().ModifyLdif(
        "dn: " + dn1 + "\nchangetype: modrdn\nnewrdn: CN=Gwen Renamed\ndeleteoldrdn: 1\n\n"
        "dn: " + renamed1 + "\nchangetype: modify\nreplace: sAMAccountName\nsAMAccountName: gwen.renamed\n-\n\n"
        "dn: " + dn2 + "\nchangetype: modrdn\nnewrdn: CN=Gus Renamed\ndeleteoldrdn: 1\n\n"
        "dn: " + renamed2 + "\nchangetype: modify\nreplace: sAMAccountName\nsAMAccountName: gus.renamed\n-\n");
    cleanup.dns = {renamed1, renamed2};

    EXPECT_EQ(Open(keys[0]), first) << "the imported person is still the one opened";
    EXPECT_EQ(ListedKeys(Corvane({"search", "--last-name", "guid-sn"})), std::vector<std::string>{keys[1]})
        << "the imported entry is left out";
    const std::string second = Open(keys[1]);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    const RunResult secondPerson = Corvane({"person", second, "--format", "json"});
    const std::string secondAccount = firstIsGwen ? "\"gus.renamed\"" : "\"gwen.renamed\"";
    EXPECT_NE(secondPerson.out.find(secondAccount), std::string::npos) << "read after the rename: " << secondPerson.out;
    EXPECT_TRUE(ListedKeys(Corvane({"search", "--last-name", "guid-sn"})).empty());

    RunResult removed = Corvane({"delete-person", first});
    ASSERT_EQ(removed.status, 0) << Describe(removed);
    EXPECT_EQ(ListedKeys(Corvane({"search", "--last-name", "guid-sn"})), std::vector<std::string>{keys[0]});

    SambaEnvironment::Server().Delete(firstIsGwen ? renamed1 : renamed2);
    cleanup.dns = {firstIsGwen ? renamed2 : renamed1};
    RunResult gone = Corvane({"open", keys[0]});
    EXPECT_EQ(gone.out, "") << Describe(gone);
    EXPECT_EQ(gone.err, "information: Record not found. It may have been recently deleted.\n") << Describe(gone);
}

// Samba's certificate names the host only, so an address by IP is refused,
// never downgraded to a connection without TLS.
TEST_F(SambaCorvane, LdapsToAnAddressTheCertificateDoesNotNameIsRefused) {
    const std::string uri = "ldaps://" + SambaEnvironment::Server().IpAddress();
    SetText("ServerAddress", uri);
    RunResult search = Corvane({"search", "--last-name", "p-sn-42"});
    EXPECT_NE(search.status, 0) << Describe(search);
    EXPECT_NE(search.err.find("Setting up TLS with " + uri), std::string::npos) << Describe(search);
    EXPECT_EQ(search.out.find("p42"), std::string::npos) << Describe(search);
    // The description says why, and which name to use instead.
    EXPECT_NE(search.err.find("The name asked for, \"" + SambaEnvironment::Server().IpAddress() +
                              "\", is not in the server's certificate, which holds: DC1.corp.example.com. Use a "
                              "server address with one of these names."),
              std::string::npos)
        << Describe(search);
    EXPECT_EQ(search.err.find("unknown error code"), std::string::npos) << Describe(search);
}

// The domain's own CA is not trusted on this machine: the description names
// the issuer and where trust is set.
TEST_F(SambaCorvane, LdapsWithAnUntrustedDomainCaSaysWhereTrustIsSet) {
    SetText("ServerAddress", SambaEnvironment::Server().LdapsUri());
    TempFolder other;
    TestCertificateAuthority authority(other.path(), "other");
    RunResult search = Corvane({"search", "--last-name", "p-sn-42"}, authority.CertificateFile().string());
    EXPECT_NE(search.status, 0) << Describe(search);
    EXPECT_EQ(search.out.find("p42"), std::string::npos) << Describe(search);
    EXPECT_NE(search.err.find("Setting up TLS with " + SambaEnvironment::Server().LdapsUri() + " failed: "),
              std::string::npos)
        << Describe(search);
    EXPECT_NE(search.err.find("which is not a trusted certificate authority here. The trusted authorities are set "
                              "with TLS_CACERT in ldap.conf or the LDAPTLS_CACERT environment variable (now: " +
                              authority.CertificateFile().string() + ")."),
              std::string::npos)
        << Describe(search);
    EXPECT_NE(search.err.find("The server's certificate was issued by \""), std::string::npos) << Describe(search);
}

// Several domain controllers in one address, as an administrator lists them:
// one that cannot be reached, and one whose TLS cannot be set up (its
// certificate does not hold the name asked for), are passed over.
TEST_F(SambaCorvane, SeveralDomainControllersThoseThatCannotBeReachedArePassedOver) {
    RefusingPort switchedOff;
    SetText("ServerAddress", switchedOff.Address() + " ldaps://" + SambaEnvironment::Server().IpAddress() + " " +
                                 SambaEnvironment::Server().LdapsUri());
    RunResult search = Corvane({"search", "--last-name", "p-sn-42"});
    ASSERT_EQ(search.status, 0) << Describe(search);
    EXPECT_NE(search.out.find("p42"), std::string::npos) << Describe(search);
}

// A refusal ends the search on the domain controller that answered: the next
// one, which would let the bind through, is not asked.
TEST_F(SambaCorvane, ABindRefusedByTheFirstDomainControllerIsNotTriedOnTheNext) {
    SetText("ServerAddress", SambaEnvironment::StrictServer().Address() + " " + SambaEnvironment::Server().Address());
    RunResult search = Corvane({"search", "--last-name", "p-sn-42"});
    EXPECT_NE(search.status, 0) << Describe(search);
    EXPECT_NE(search.err.find("Binding to ldap://" + SambaEnvironment::StrictServer().Address() +
                              " failed: Strong(er) authentication required (8)"),
              std::string::npos)
        << Describe(search);
    EXPECT_EQ(search.out.find("p42"), std::string::npos) << Describe(search);
}

// What the user sees when the domain refuses anonymous reads: the bind
// failure, which names what to fix, not the attribute mappings.
TEST_F(SambaCorvane, AnAnonymousSearchAsksForABindUser) {
    SetText("BindUsername", "");
    SetText("BindPassword", "");
    RunResult search = Corvane({"search", "--last-name", "p-sn-42"});
    EXPECT_NE(search.status, 0) << Describe(search);
    EXPECT_EQ(search.err, "critical: Could not bind to LDAP directory at " + SambaEnvironment::Server().Address() +
                              ". Check Bind Username and Bind Password and verify that the bind user has "
                              "permission to access the LDAP directory.\n")
        << Describe(search);
}

TEST_F(SambaCorvane, ASimpleBindRefusedWithoutEncryptionSaysToUseLdaps) {
    SetText("ServerAddress", SambaEnvironment::StrictServer().Address());
    RunResult search = Corvane({"search", "--last-name", "p-sn-42"});
    EXPECT_NE(search.status, 0) << Describe(search);
    EXPECT_NE(search.err.find("Strong(er) authentication required (8)"), std::string::npos) << Describe(search);
    EXPECT_NE(search.err.find("The server accepts this bind only over an encrypted connection: use an ldaps:// "
                              "address (or StartTLS), or the Kerberos bind method, which encrypts the "
                              "connection itself."),
              std::string::npos)
        << Describe(search);
}

}  // namespace
}  // namespace corv::test
