#pragma once
// How the libldap client reports failures. Three classes carry the numbers
// that LDAPDirectorySearch recognises (directory_failure in DirectoryClient.h):
//
//   PermissionDenied  bind refused: invalid credentials (49), inappropriate
//                     authentication (48), insufficient access (50),
//                     unwilling to perform (53)
//   ObjectNotFound    no such object (32), invalid DN syntax (34), server
//                     down (-1), connect error (-11), an unusable server address
//   GeneralFailure    undefined attribute type (17), or a requested attribute
//                     name that the server's schema does not know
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
// TLS could not be set up: StartTLS refused, handshake or certificate check failed.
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
