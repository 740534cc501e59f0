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
// bind, so use an ldaps:// address (or StartTLS).
//
// Every other failure keeps a number of its own (openldap_failure), with source
// "LDAP client" and a description made of what failed, libldap's text for the
// result code, the matched DN and the server's diagnostic message (see
// Connection::Fail). The bind password is never part of a description.

#include "host/ErrorNumbers.h"  // the numbers: directory_failure and openldap_failure
