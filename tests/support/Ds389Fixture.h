#pragma once
// A throwaway 389 Directory Server for tests (a DirectoryServer: start, stop,
// restart, load), for what 389-ds does differently from OpenLDAP. Stop() ends
// ns-slapd with SIGTERM, so it writes its configuration back; loading binds
// as the root DN. The instance is created with dscreate as a
// "prefix" instance: every file it has (configuration, schema, database,
// logs, lock, pid file, ldapi socket) lives in a temporary folder owned by
// the dirsrv user; nothing is written under /etc/dirsrv, /var, /run, systemd
// or tmpfiles. ns-slapd runs in the foreground as our child on 127.0.0.1,
// port 389. It is stopped by its process id and the folder removed when the
// object goes away. A server that cannot be created or started throws
// std::runtime_error carrying the end of its logs: tests fail, never skip.
//
// Creating an instance takes about 6 s (dscreate starts and stops a server
// of its own), starting it half a second, so a test binary creates one
// server and shares it between its tests:
//
//   class Ds389Environment : public ::testing::Environment { ... };  // see tests/ds389
//   server.AddOrganizationalUnit("people");                 // ou=people,dc=example,dc=com
//   server.AddPeople("ou=people," + server.BaseDN(), 2100, "p");
//   search against server.Address() ("127.0.0.1:389") as BindDN() / BindPassword()
//
// Private network: the port is fixed (dscreate's own start uses it too), so
// the server lives in a private network namespace: the test binary runs
// under unshare as its ctest entry does,
//
//   unshare --net --pid --fork --kill-child --mount-proc ds389_tests
//
// and the server's constructor refuses to run where any interface but the
// loopback exists (the machine's shared network), then brings the namespace's
// loopback up. The private process namespace makes the kernel end ns-slapd
// when the test process ends, even by a crash: ns-slapd changes to the
// dirsrv user, which clears the parent-death signal that other test servers
// rely on. Requirements: root (dscreate, namespaces) and the 389-ds-base
// package; one ctest test per binary (add_test, not gtest_discover_tests).
//
// Directory layout and access:
// - BaseDN() "dc=example,dc=com" (objectClass domain) as dscreate makes it,
//   with 389-ds's default ACI: anyone may read its dc, description and
//   objectClass.
// - RootDN() "cn=Directory Manager" / RootPassword(): loading only; it has no
//   limits, so it would hide size and look-through limits.
// - BindDN() "cn=reader,dc=example,dc=com" / BindPassword(): the read-only
//   service account searches should bind as. An ACI on the base entry lets
//   it read, search and compare every attribute but userPassword in the
//   subtree.
// - Anonymous binds succeed but see nothing below the base entry.
// - 389-ds's defaults otherwise: size limit 2,000 and look-through limit
//   5,000 per search, paged searches allowed past the size limit.
// - The access log is written unbuffered: AccessLogText() has every
//   connection, search (scope, "notes=P" for a paged one) and result.
// - Database transactions are not flushed to disk (a throwaway database
//   needs no durability; loading is about twice as fast).
// - Create the server on the test's main thread, before tests start threads.

#include "DirectoryServer.h"

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace corv::test {

class Ds389Server : public DirectoryServer {
public:
    Ds389Server();

    static int Port() { return 389; }
    std::string Address() const override { return "127.0.0.1:389"; }
    std::string Uri() const override { return "ldap://127.0.0.1:389"; }

    static std::string BaseDN() { return "dc=example,dc=com"; }
    static std::string RootDN() { return "cn=Directory Manager"; }
    static std::string RootPassword() { return "Root-Secret-4711"; }
    static std::string BindDN() { return "cn=reader,dc=example,dc=com"; }
    static std::string BindPassword() { return "Reader-Pass-7361"; }

    // Adds "ou=<name>,<parent>" (parent defaults to the base DN); returns its DN.
    std::string AddOrganizationalUnit(const std::string& name, const std::string& parent = "");
    // Adds `count` people "uid=<prefix><n>,<parentDN>", n = 1..count,
    // objectClass inetOrgPerson, with cn "<prefix> <n>", sn "<prefix>-sn-<n>",
    // givenName "<prefix>" and employeeNumber "<n>".
    void AddPeople(const std::string& parentDN, int count, const std::string& prefix);
    static std::string PeopleLdif(const std::string& parentDN, int count, const std::string& prefix);

    // Sets `attribute` of cn=config to `value` in dse.ldif while the server
    // is stopped, then starts it. This also takes settings that would refuse
    // the root DN's own simple bind on ldap://, as
    // "nsslapd-require-secure-binds: on" does, so ModifyLdif could not undo them.
    void SetConfigurationAttribute(const std::string& attribute, const std::string& value);

    // The server's logs since the instance was created. LogText() is the
    // error log followed by what ns-slapd printed.
    std::string AccessLogText() const;
    std::string ErrorLogText() const;
    std::string LogText() const override;

private:
    Command LaunchCommand() override;
    bool Answering() override;
    LoadAccess LoadingAccess() const override;

    std::filesystem::path ConfigFolder() const;
    std::filesystem::path LogFolder() const;
    void WriteDefaults() const;
    void CreateInstance() const;
    void AdjustConfiguration() const;
    void LoadInitialEntries();
};

}  // namespace corv::test
