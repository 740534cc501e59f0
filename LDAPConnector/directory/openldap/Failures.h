#pragma once
// How the libldap client reports failures. Three classes carry the numbers
// that LDAPDirectorySearch recognises (directory_failure):
//
//   PermissionDenied  bind refused: invalid credentials (49), inappropriate
//                     authentication (48), insufficient access (50),
//                     unwilling to perform (53); and, after an anonymous
//                     bind, an operation refused because the connection is
//                     not authenticated: Active Directory's operations error
//                     (1) with diagnostic 00002020, OpenLDAP's ("require
//                     authc") unwilling to perform (53) "authentication
//                     required", or stronger authentication required (8)
//   ObjectNotFound    no such object (32), invalid DN syntax (34), a referral
//                     (10) to the server that holds the base DN, server
//                     down (-1), connect error (-11), an unusable server address
//   GeneralFailure    undefined attribute type (17), or a requested attribute
//                     name that the server's schema does not know
//
// A search whose Cancellation was requested fails with
// directory_failure::Cancelled ("User cancelled operation (-8)").
//
// While the schema is read, no such object, invalid DN syntax, a referral and
// undefined attribute type keep numbers of their own: the schema lives apart
// from the base DN, and only a requested name that it lacks is GeneralFailure.
//
// A bind refused with stronger authentication required (8) or
// confidentiality required (13) keeps its number (Other) and description,
// and adds a sentence: the server wants an encrypted connection for the
// bind, so use an ldaps:// address (or StartTLS), or the Kerberos bind method.
//
// A Kerberos bind that fails, for whatever reason but an unreachable server
// or the time limit, is directory_failure::AuthenticationFailed with a
// description of what to do (kerberos/KerberosFailures.h, KerberosBind.h).
// An address of the DNS form that finds no server is NoServerFromDns (DnsDiscovery.h).
//
// Every other failure keeps a number of its own (openldap_failure), with source
// "LDAP client" and a description made of what failed, libldap's text for the
// result code, the matched DN and the server's diagnostic message (see
// FailureOf below). The bind password is never part of a description.

#include "host/Error.h"
#include "host/ErrorNumbers.h"  // the numbers: directory_failure and openldap_failure

#include <cstdint>
#include <string>

namespace corv::openldap {

// Where a failure happened; some failure classes depend on it.
enum class Stage { Connect, Tls, Bind, Schema, Search };

// What one failure is made of.
struct FailureReport {
    int resultCode = 0;         // libldap's or the server's
    Stage stage = Stage::Connect;
    std::string server;         // the URI of the server it happened with
    std::string diagnostic;     // the server's diagnostic message, or libldap's
    std::string matchedDN;      // with "no such object": the deepest entry found of the DN asked for
    std::string explanation;    // sentences of this client's own; they take the diagnostic's place
    std::int32_t timeLimitSeconds = 0;  // the search's, named in a time-out
    bool anonymous = false;     // the bind had no credentials
};

// The failure a report stands for. Its description reads, in the order
// ldapsearch reports them:
//   <what failed> <server> failed: <libldap's text> (<code>)
//   [ after the time limit of N seconds][. Matched DN: <dn>][. Additional information: <diagnostic>]
// Empty parts are left out.
Error FailureOf(const FailureReport& report);

}  // namespace corv::openldap
