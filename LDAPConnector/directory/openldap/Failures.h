#pragma once
// How the libldap client reports failures. Three classes carry the numbers
// that LDAPDirectorySearch recognises (directory_failure in DirectoryClient.h):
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
// bind, so use an ldaps:// address (or StartTLS).
//
// Every other failure keeps a number of its own from this table, with source
// "LDAP client" and a description made of what failed, libldap's text for the
// result code, the matched DN and the server's diagnostic message (see
// Connection::Fail). The bind password is never part of a description.

#include <cstdint>

namespace corv::openldap_failure {

inline constexpr const char* kSource = "LDAP client";

// The client's deadline (Timeout) passed (-5), or the server's time limit (3).
// The number the original provider gave a command that ran out of time.
inline constexpr std::int32_t TimeLimit = static_cast<std::int32_t>(0x80040E31);
// The search filter could not be read (-7).
inline constexpr std::int32_t BadFilter = static_cast<std::int32_t>(0x80040E14);
// TLS could not be set up: StartTLS refused, handshake or certificate check
// failed. The description names the check that failed (TlsDiagnosis.h).
inline constexpr std::int32_t Tls = static_cast<std::int32_t>(0x80042001);
// The server's size or administrative limit ended the search (4, 11).
inline constexpr std::int32_t SizeLimit = static_cast<std::int32_t>(0x80042002);
// The conversation broke the protocol: protocol error (2), decoding (-4) or
// encoding (-3) error, unavailable critical extension (12), not supported (-12).
inline constexpr std::int32_t Protocol = static_cast<std::int32_t>(0x80042003);
// The server is busy or unavailable (51, 52).
inline constexpr std::int32_t ServerBusy = static_cast<std::int32_t>(0x80042004);
// Any other result code of libldap or the server.
inline constexpr std::int32_t Other = static_cast<std::int32_t>(0x80042000);

}  // namespace corv::openldap_failure
