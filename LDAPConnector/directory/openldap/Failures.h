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
//
// After the bind has succeeded, a connection that ends or a message that
// cannot be decoded is openldap_failure::ConnectionLost: "The connection to
// <server> ended in the middle of the answer: <libldap's text> (<code>)".
// A message larger than the client accepts is openldap_failure::TooLarge.
//
// Text that comes from the server (diagnostic messages, DNs, attribute
// descriptions) is shown, never obeyed: every description passes it through
// ServerText first.

#include "host/Error.h"
#include "host/ErrorNumbers.h"  // the numbers: directory_failure and openldap_failure

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace corv::openldap {

// Where a failure happened; some failure classes depend on it.
enum class Stage { Connect, Tls, Bind, Schema, Search };

// How the connection broke, when it did.
enum class Breakage {
    None,
    ConnectionLost,   // it ended, or a message could not be decoded
    MessageTooLarge,  // a message was longer than messageLimitBytes
};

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
    Breakage breakage = Breakage::None;
    std::size_t messageLimitBytes = 0;  // the largest message accepted, named with MessageTooLarge
};

// The longest server text a description shows, in characters.
inline constexpr std::size_t kMaxServerTextCharacters = 1000;

// Server-supplied text made safe to show in a message: control characters
// (C0, DEL and C1) written visibly as \x1b or \u009b, bytes that are no UTF-8
// replaced by U+FFFD, and anything past kMaxServerTextCharacters cut off
// with "…".
std::string ServerText(std::string_view text);


// The failure a report stands for. Its description reads, in the order
// ldapsearch reports them:
//   <what failed> <server> failed: <libldap's text> (<code>)
//   [ after the time limit of N seconds][. Matched DN: <dn>][. Additional information: <diagnostic>]
// Empty parts are left out; the diagnostic and matched DN pass through ServerText.
Error FailureOf(const FailureReport& report);

}  // namespace corv::openldap
