#pragma once
// Every error number the plug-in raises, with the source texts its errors
// carry. The numbers are what the host, the window and the tests tell
// failures apart by; nothing else in the library spells a number out.

#include <cstdint>

namespace corv {

// Source of errors raised by the component's own runtime (collections,
// variants, missing objects).
inline constexpr const char* kRuntimeSource = "CorvLdapSearch";
// Source of the directory query's errors and of a refused required setting.
inline constexpr const char* kLdapErrorSource = "LDAP";

// Standard runtime error numbers that behaviour depends on.
namespace errc {
inline constexpr std::int32_t InvalidArgument = 5;  // e.g. a missing collection key
inline constexpr std::int32_t Overflow = 6;
inline constexpr std::int32_t SubscriptOutOfRange = 9;
inline constexpr std::int32_t TypeMismatch = 13;
inline constexpr std::int32_t ObjectNotSet = 91;  // a call through a missing object
inline constexpr std::int32_t InvalidUseOfNull = 94;
inline constexpr std::int32_t NoSuchMember = 438;  // late-bound read of an unknown property
inline constexpr std::int32_t DuplicateKey = 457;
}  // namespace errc

// Raised by LDAPDirectorySearch::Search, source kLdapErrorSource.
namespace LDAPErrors {
inline constexpr std::int32_t BindError = -1550889440;            // 0xA38F4E20
inline constexpr std::int32_t BadAddressOrDNError = -1550889439;  // 0xA38F4E21
inline constexpr std::int32_t BadAttributeError = -1550889438;    // 0xA38F4E22
}  // namespace LDAPErrors

// Raised by the settings window and its launcher.
namespace SettingsErrors {
inline constexpr std::int32_t RequiredSetting = -1550879440;   // 0xA38F7530, source kLdapErrorSource
inline constexpr std::int32_t NoDisplay = -1550879439;         // 0xA38F7531, source kRuntimeSource
inline constexpr std::int32_t InvalidAttribute = -1550909440;  // 0xA38F0000, no source
}  // namespace SettingsErrors

// Failure classes a directory client reports, as the original directory
// provider numbered them; LDAPDirectorySearch turns them into its LDAPErrors.
namespace directory_failure {
inline constexpr std::int32_t PermissionDenied = static_cast<std::int32_t>(0x80040E09);  // bind refused
inline constexpr std::int32_t ObjectNotFound = static_cast<std::int32_t>(0x80040E37);    // base DN or server
inline constexpr std::int32_t GeneralFailure = static_cast<std::int32_t>(0x80004005);    // attribute unreadable
inline constexpr std::int32_t Cancelled = static_cast<std::int32_t>(0x80004004);         // the caller cancelled
// The bind's authentication failed for a reason the client explains in its
// description (Kerberos: directory/kerberos/KerberosFailures.h):
// LDAPDirectorySearch reports it as BindError followed by that reason.
inline constexpr std::int32_t AuthenticationFailed = static_cast<std::int32_t>(0x80040E4D);
}  // namespace directory_failure

// The libldap client's other failures, which reach the caller unchanged
// (libldap result codes in parentheses; the classes: directory/openldap/Failures.h).
namespace openldap_failure {
inline constexpr const char* kSource = "LDAP client";

// The client's deadline (Timeout) passed (-5), or the server's time limit (3).
// The number the original provider gave a command that ran out of time.
inline constexpr std::int32_t TimeLimit = static_cast<std::int32_t>(0x80040E31);
// The search filter could not be read (-7).
inline constexpr std::int32_t BadFilter = static_cast<std::int32_t>(0x80040E14);
// TLS could not be set up: StartTLS refused, handshake or certificate check
// failed. The description names the check that failed (openldap/TlsDiagnosis.h).
inline constexpr std::int32_t Tls = static_cast<std::int32_t>(0x80042001);
// The server's size or administrative limit ended the search (4, 11).
inline constexpr std::int32_t SizeLimit = static_cast<std::int32_t>(0x80042002);
// The conversation broke the protocol: protocol error (2), decoding (-4) or
// encoding (-3) error, unavailable critical extension (12), not supported (-12).
inline constexpr std::int32_t Protocol = static_cast<std::int32_t>(0x80042003);
// The server is busy or unavailable (51, 52).
inline constexpr std::int32_t ServerBusy = static_cast<std::int32_t>(0x80042004);
// A server address of the DNS form ("ldap:///") found no server: it names no
// domain, DNS lists no LDAP server for it, or no DNS server answered
// (directory/openldap/DnsDiscovery.h).
inline constexpr std::int32_t NoServerFromDns = static_cast<std::int32_t>(0x80042005);
// The answer was larger than one search may hold: a message past
// openldap::kMaxIncomingMessageBytes, or what the search holds past its
// SearchMemory ceiling (directory/SearchMemory.h).
inline constexpr std::int32_t TooLarge = static_cast<std::int32_t>(0x80042006);
// The connection ended, or the server sent what could not be decoded, after
// the bind had succeeded: in the middle of the answer.
inline constexpr std::int32_t ConnectionLost = static_cast<std::int32_t>(0x80042007);
// Any other result code of libldap or the server.
inline constexpr std::int32_t Other = static_cast<std::int32_t>(0x80042000);
}  // namespace openldap_failure

}  // namespace corv
