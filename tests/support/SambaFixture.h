#pragma once
// A throwaway Samba Active Directory domain controller for tests, for what
// Active Directory does differently from OpenLDAP. Two parts:
//
// - SambaDomain provisions the domain corp.example.com (NetBIOS name CORP)
//   into a temporary folder, loads the initial entries with ldbadd and has
//   Samba make its TLS identity. That takes seconds (10-20 on a busy machine),
//   so a test binary makes one domain and shares it between its tests.
// - SambaServer (a DirectoryServer: start, stop, restart, load) runs one
//   domain controller on a copy of the domain's folder: only the LDAP
//   service, on a loopback address of its own (127.0.0.N), ports 389 (LDAP)
//   and 636 (LDAPS). It starts in one to a few seconds. Its process is
//   stopped by its id and its copy removed when the object goes away.
//   Loading binds as the Administrator over LDAPS. Several servers of one
//   domain may run at once (each a separate copy: a change made on one is
//   not seen by the others).
//
//   static std::unique_ptr<SambaDomain> domain;             // per test binary
//   static std::unique_ptr<SambaServer> server;
//   static void SetUpTestSuite() {
//       SambaDomainOptions options;
//       options.initialLdif = SambaDomain::PeopleLdif(SambaDomain::UsersDN(), 1200, "p");
//       domain = std::make_unique<SambaDomain>(options);
//       server = std::make_unique<SambaServer>(*domain);
//   }
//   search against server->Address() ("127.0.0.N:389") as SambaDomain::BindDN() / BindPassword(),
//   or server->LdapsUri() ("ldaps://dc1.corp.example.com") trusting domain->CaCertificateFile()
//
// Samba listens only on addresses that an interface holds and on its fixed
// ports, so the servers live in a private network namespace: the first
// SambaDomain (or an explicit EnterPrivateNetwork()) moves the whole test
// process into new network and mount namespaces with only a loopback
// interface, and gives it a private /etc/hosts and /etc/resolv.conf that
// exist only inside them. Child processes (corvane in end-to-end tests,
// ldapsearch, kinit) inherit both. Nothing on the machine's shared loopback,
// in /etc/hosts, /etc/resolv.conf, /etc/krb5.conf, /etc/samba or
// /var/lib/samba is read or changed.
//
// Kerberos (SambaDomainOptions::kerberos): the domain is provisioned with
// Samba's internal DNS, and its servers run the KDC and the DNS server beside
// LDAP. The DC's ldap/ service principals are registered (ldap/<host name>
// for each server's host name), and service accounts are made with their
// keytabs exported (KeytabFile), one for each way a keytab goes wrong. Each
// running server's address is a name server of the private resolv.conf, so
// DNS has the domain's SRV records (_ldap._tcp.dc._msdcs, _kerberos._udp, ...)
// pointing at dc1.corp.example.com, and MIT Kerberos finds the KDC through
// them with no krb5.conf at all (KRB5_CONFIG=/dev/null). A second domain
// controller is a clone of a running one (the clone constructor): its name
// gets an ldap/ service principal and SRV records before the copy is made, so
// both list both, and either KDC serves tickets for either.
//
// Requirements, each failing with a std::runtime_error that says what is
// missing (tests fail, never skip):
// - root (Samba runs as root; new namespaces need CAP_SYS_ADMIN);
// - a single-threaded process when the namespaces are entered: create the
//   domain in SetUpTestSuite (or call EnterPrivateNetwork() in main) before
//   anything starts a thread;
// - one process for all the tests of a binary: register the binary with
//   add_test as one ctest test, not with gtest_discover_tests, or every test
//   case would provision a domain of its own.
//
// Domain layout and access:
// - BaseDN() "DC=corp,DC=example,DC=com"; users live in UsersDN() "CN=Users,...".
// - AdminDN() / AdminPassword(): the domain's Administrator, for loading.
// - BindDN() "CN=svc-reader,CN=Users,..." / BindPassword(): a plain domain
//   user (reads what every authenticated user reads); also known as
//   BindUserPrincipalName() "svc-reader@corp.example.com" and
//   BindDownLevelName() "CORP\svc-reader".
// - Anonymous binds succeed, but every operation after them except reading
//   the root DSE fails with "Operations error (1)" and the diagnostic
//   "00002020: Operation unavailable without authentication".
// - Samba's self-signed CA (CaCertificateFile(), private/tls/ca.pem) issued a
//   server certificate whose only name is the subject's CN
//   "DC1.corp.example.com": no subject alternative names, no IP address. All
//   servers of a domain share it.

#include "DirectoryServer.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corv::test {

// Moves this process into its own network and mount namespaces (loopback
// only, a private /etc/hosts). Idempotent. Throws when not root, when the
// process already runs threads, or when the kernel refuses.
void EnterPrivateNetwork();

// The name servers of the private /etc/resolv.conf, in order: the running
// Kerberos domain controllers', added as each starts. None: 127.0.0.1, where
// no DNS server listens. A test may replace them (DNS failures), and must
// put them back.
std::vector<std::string> NameServers();
void SetNameServers(const std::vector<std::string>& addresses);

struct SambaDomainOptions {
    // LDIF added with ldbadd before any server starts (1,200 users in a few seconds).
    std::string initialLdif;
    // KDC, internal DNS, ldap/ service principals and service accounts with keytabs.
    bool kerberos = false;
};

// The service accounts of a Kerberos domain, each with a keytab exported
// when the domain was made (SambaDomain::KeytabFile).
enum class KerberosAccount {
    Service,   // svc-kerberos: a plain domain user; its keytab works
    Stale,     // svc-stale: its password changed after the keytab was exported
    Disabled,  // svc-disabled: disabled after the export
    Deleted,   // svc-deleted: deleted after the export
};

class SambaDomain {
public:
    explicit SambaDomain(SambaDomainOptions options = {});
    ~SambaDomain();
    SambaDomain(const SambaDomain&) = delete;
    SambaDomain& operator=(const SambaDomain&) = delete;

    static std::string Realm() { return "CORP.EXAMPLE.COM"; }
    static std::string DnsDomain() { return "corp.example.com"; }
    static std::string NetbiosDomain() { return "CORP"; }
    static std::string BaseDN() { return "DC=corp,DC=example,DC=com"; }
    static std::string UsersDN() { return "CN=Users,DC=corp,DC=example,DC=com"; }
    static std::string AdminDN() { return "CN=Administrator,CN=Users,DC=corp,DC=example,DC=com"; }
    static std::string AdminPassword() { return "Admin-Pass-7361x"; }
    static std::string BindDN() { return "CN=svc-reader,CN=Users,DC=corp,DC=example,DC=com"; }
    static std::string BindUserPrincipalName() { return "svc-reader@corp.example.com"; }
    static std::string BindDownLevelName() { return "CORP\\svc-reader"; }
    static std::string BindPassword() { return "Reader-Pass-7361x"; }

    // The certificate authority that every server of this domain presents.
    std::filesystem::path CaCertificateFile() const;

    bool Kerberos() const { return kerberos_; }
    // "svc-kerberos@CORP.EXAMPLE.COM" and the others of KerberosAccount.
    static std::string PrincipalOf(KerberosAccount account);
    static std::string DnOf(KerberosAccount account);
    // The account's keytab (mode 600), exported before anything changed the account.
    std::filesystem::path KeytabFile(KerberosAccount account) const;

    // The provisioned domain that servers copy; read-only for them.
    const std::filesystem::path& Folder() const { return template_; }

    // LDIF of `count` users "CN=<prefix>-<n>,<parentDN>", n = 1..count, with
    // sn "<prefix>-sn-<n>", givenName "<prefix>", sAMAccountName "<prefix><n>"
    // (at most 20 characters in Active Directory) and employeeID "<n>".
    static std::string PeopleLdif(const std::string& parentDN, int count, const std::string& prefix);

    // An LDIF user entry with a password that binds: sAMAccountName `name`,
    // userPrincipalName "<name>@corp.example.com", enabled, password never expires.
    static std::string UserWithPasswordLdif(const std::string& dn, const std::string& name,
                                            const std::string& password);

private:
    void PrepareKerberos();

    std::filesystem::path folder_;
    std::filesystem::path template_;
    bool kerberos_ = false;
};

struct SambaOptions {
    // "ldap server require strong auth": false lets simple binds through on
    // plain ldap://; true (Active Directory's usual policy) refuses them with
    // "Strong(er) authentication required (8)" and wants ldaps:// or StartTLS.
    bool requireStrongAuth = false;
    // The name the private /etc/hosts gives this server's address. The
    // certificate names dc1.corp.example.com (in any case); another name is a
    // name the certificate does not hold. Two running servers cannot share one.
    std::string hostName = "dc1.corp.example.com";
};

class SambaServer : public DirectoryServer {
public:
    explicit SambaServer(const SambaDomain& domain, SambaOptions options = {});
    // A second domain controller of a Kerberos domain: a copy of `original`
    // (stopped for the copy, then started again) under the host name of
    // `options`, registered beforehand on `original` as an ldap/ service
    // principal and in DNS (A and SRV records), so that both servers list both.
    // Changes made on one afterwards are not seen by the other.
    SambaServer(SambaServer& original, SambaOptions options);
    ~SambaServer() override;

    static constexpr int kLdapPort = 389;   // Samba's ports cannot be chosen
    static constexpr int kLdapsPort = 636;

    const std::string& IpAddress() const { return ipAddress_; }  // "127.0.0.N"
    std::string Address() const override;  // "127.0.0.N:389"
    std::string Uri() const override;      // "ldap://127.0.0.N"
    std::string LdapsUri() const;          // "ldaps://" and the host name the options give
    std::filesystem::path CaCertificateFile() const;

    // The server's own copy of the domain (its smb.conf is etc/smb.conf).
    std::filesystem::path DomainFolder() const { return Folder() / "dc"; }

    // Samba's output since the server was created.
    std::string LogText() const override;

    const std::string& HostName() const { return options_.hostName; }
    // Another name for this server's address in the private /etc/hosts, until
    // the server goes; Kerberos knows no service principal for it.
    void AddHostAlias(const std::string& name);

private:
    Command LaunchCommand() override;
    bool Answering() override;
    // The Administrator over LDAPS (allowed whatever the strong-auth policy).
    LoadAccess LoadingAccess() const override;

    void WriteConfiguration() const;
    // Gives this server an address and host name, copies `domainFolder` and starts.
    void SetUp(const std::filesystem::path& domainFolder);
    // On this running server: `name` as an ldap/ service principal and in DNS at `address`.
    void Register(const std::string& name, const std::string& address);

    SambaOptions options_;
    bool kerberos_ = false;
    std::string ipAddress_;
    bool hostNamed_ = false;
    std::vector<std::string> aliases_;
};

}  // namespace corv::test
