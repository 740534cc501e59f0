#pragma once
// Whose Kerberos credentials a GSSAPI bind uses. Two sources:
//
// - A keytab file: the principal's ticket-granting ticket is fetched from the
//   KDC with the keytab's key (krb5_get_init_creds_keytab) into a private
//   in-memory credential cache of this process. Nothing is written to disk
//   and no environment variable is set. The ticket is kept for later binds
//   with the same keytab file and principal, and fetched anew when it is
//   about to expire or when the keytab file has changed. A keytab file that
//   every user of the machine may read is refused, as ssh refuses such a
//   private key.
// - No keytab file: the default credential cache of the process's user (the
//   ticket of kinit or of the desktop login); with a principal, the cache of
//   the user's cache collection that holds that principal's ticket.
//
// GSSAPI reads the credential cache named for the calling thread; the object
// names its cache for this thread while it lives and restores the thread's
// previous choice when it goes:
//
//   {
//       ClientCredentials credentials({.keytabFile = "/etc/corvane/svc.keytab", .principal = ""});
//       ldap_sasl_interactive_bind(..., "GSSAPI", ...);   // on this thread
//   }
//
// Failures raise directory_failure::AuthenticationFailed with a description
// that says what to do (KerberosFailures.h). The keytab's keys are never
// read into any text; its principals' names may be.

#include <memory>
#include <string>

namespace corv::kerberos {

struct ClientIdentity {
    std::string keytabFile;  // a path; empty: the default credential cache
    std::string principal;   // "name@REALM"; empty: the keytab's first entry, or the default cache's own
};

class MemoryTicket;

class ClientCredentials {
public:
    explicit ClientCredentials(const ClientIdentity& identity);
    ~ClientCredentials();
    ClientCredentials(const ClientCredentials&) = delete;
    ClientCredentials& operator=(const ClientCredentials&) = delete;

    // The principal the bind authenticates as; empty when the default cache
    // is used as it is.
    const std::string& Principal() const { return principal_; }
    const std::string& KeytabFile() const { return keytabFile_; }
    // The default credential cache that was looked at, when no keytab file is set.
    const std::string& CacheName() const { return cacheName_; }

private:
    void UseCacheOnThisThread(const std::string& name);

    std::shared_ptr<const MemoryTicket> ticket_;  // kept while the bind may use it
    std::string principal_;
    std::string keytabFile_;
    std::string cacheName_;
    bool namedCache_ = false;        // this thread's GSSAPI cache name was set here
    bool hadPreviousName_ = false;
    std::string previousName_;
};

}  // namespace corv::kerberos
