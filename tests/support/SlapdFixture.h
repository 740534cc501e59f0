#pragma once
// A throwaway OpenLDAP server for tests (a DirectoryServer: start, stop,
// restart, load): its own temporary folder, a free port on 127.0.0.1, the
// slapd.conf of tools/slapd-conf (the demo's and the bench's set-up too) and
// an mdb database under dc=example,dc=com. Loading binds as the root DN. A
// server that does not start throws std::runtime_error carrying the end of
// slapd's log: tests fail, never skip.
//
//   static std::unique_ptr<SlapdServer> server;            // one per test suite
//   static void SetUpTestSuite() { server = std::make_unique<SlapdServer>(); }
//   static void TearDownTestSuite() { server.reset(); }
//
//   server->AddOrganizationalUnit("people");               // ou=people,dc=example,dc=com
//   server->AddPeople("ou=people," + server->BaseDN(), 1234, "p");
//   search against server->Address() ("127.0.0.1:PORT") as server->BindDN() / server->BindPassword()
//
// Directory layout and access:
// - BaseDN() "dc=example,dc=com" (objectClass dcObject, organization).
// - RootDN() "cn=admin,dc=example,dc=com" / RootPassword(): loading only; it
//   has no limits, so it would hide size limits.
// - BindDN() "cn=reader,dc=example,dc=com" / BindPassword(): the read-only
//   user that searches should bind as. It reads the whole database.
// - Anonymous users can bind but read nothing in the database unless
//   SlapdOptions::accessRules say otherwise. The root DSE and the subschema
//   are readable by everyone.
// - sizelimit size.soft=500 size.hard=500 size.prtotal=unlimited: an unpaged
//   search stops at 500 entries, a paged one returns everything.
// - Schemas core, cosine, inetorgperson and tests/fixtures/ad-user.schema
//   (auxiliary class adUser: sAMAccountName, employeeID, objectGUID).
// - slapd runs with "-d stats": every connection, bind and search is in LogText().
// - Start() after Stop() or Kill() brings it back on the same ports.

#include "DirectoryServer.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corv::test {

// Files of one TLS identity in PEM form.
struct TlsFiles {
    std::filesystem::path caCertificate;
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// What a server certificate holds; by default it names 127.0.0.1 and
// localhost and is valid from now for two days.
struct ServerCertificateOptions {
    std::string commonName = "127.0.0.1";
    std::string subjectAltName = "IP:127.0.0.1,DNS:localhost";  // openssl's form; empty: none
    enum class Validity { Current, Expired, NotYetValid } validity = Validity::Current;
};

// A certificate authority made with the openssl command for one test run.
class TestCertificateAuthority {
public:
    // Creates the CA key and self-signed certificate in `folder` (which must exist).
    TestCertificateAuthority(std::filesystem::path folder, std::string name);

    const std::filesystem::path& CertificateFile() const { return certificate_; }

    // Issues a server certificate, stored beside the CA files as <name>.pem / <name>.key.
    // Expired: valid until yesterday; not yet valid: from a year from now.
    TlsFiles IssueServerCertificate(const std::string& name, const ServerCertificateOptions& options = {}) const;

private:
    std::filesystem::path folder_;
    std::string name_;
    std::filesystem::path certificate_;
    std::filesystem::path key_;
};

struct SlapdOptions {
    // slapd.conf access lines ("access to ... by ...") placed before the
    // default rules, e.g. to let anonymous read one subtree.
    std::vector<std::string> accessRules;
    // LDIF added with slapadd before the server starts (fast for large loads).
    std::string initialLdif;
    // Further slapd.conf lines for the global section, e.g. "security simple_bind=128".
    std::vector<std::string> globalDirectives;
    // When set, the server also listens on ldaps:// (LdapsUri()) and offers
    // StartTLS on ldap:// with these files.
    bool tls = false;
    TlsFiles tlsFiles;
};

class SlapdServer : public DirectoryServer {
public:
    explicit SlapdServer(SlapdOptions options = {});

    // Where the server listens.
    int Port() const { return port_; }
    std::string Address() const override;  // "127.0.0.1:PORT"
    std::string Uri() const override;      // "ldap://127.0.0.1:PORT"
    std::string LdapsUri() const;          // "ldaps://127.0.0.1:PORT", TLS variant only

    static std::string BaseDN() { return "dc=example,dc=com"; }
    static std::string RootDN() { return "cn=admin,dc=example,dc=com"; }
    static std::string RootPassword() { return "root-secret"; }
    static std::string BindDN() { return "cn=reader,dc=example,dc=com"; }
    static std::string BindPassword() { return "Reader-Pass-7361"; }

    // Adds "ou=<name>,<parent>" (parent defaults to the base DN); returns its DN.
    std::string AddOrganizationalUnit(const std::string& name, const std::string& parent = "");
    // Adds `count` people "cn=<prefix>-<n>,<parentDN>", n = 1..count, with
    // sn "<prefix>-sn-<n>", givenName "<prefix>", sAMAccountName "<prefix><n>"
    // and employeeID "<n>".
    void AddPeople(const std::string& parentDN, int count, const std::string& prefix);
    // The LDIF that AddPeople adds, for SlapdOptions::initialLdif.
    static std::string PeopleLdif(const std::string& parentDN, int count, const std::string& prefix);

    // slapd's log (stats level) since the server was created.
    std::string LogText() const override;

private:
    Command LaunchCommand() override;
    bool Answering() override;
    LoadAccess LoadingAccess() const override;

    void WriteConfiguration();
    void LoadInitialEntries();

    SlapdOptions options_;
    int port_ = 0;
    int ldapsPort_ = 0;
    std::size_t logStart_ = 0;  // where the log of the latest start begins
};

}  // namespace corv::test
