#pragma once
// The pieces of a Kerberos bind over libldap: SASL's GSSAPI mechanism,
// with the client's credentials chosen beforehand (kerberos/KerberosCredentials.h).
//
// - The server is named by the host name of its address, as written
//   (LDAP_OPT_X_SASL_NOCANON): the service ticket is for ldap/<host>, the
//   name a domain controller's service principal carries. No reverse lookup
//   of the address may replace it: many domains have no PTR records.
// - On ldap://, SASL signs and seals the connection (the default security
//   properties); a server that agrees to less than kMinimumSecurityStrength
//   is refused, so that no server can talk the client down to an
//   unprotected connection.
// - Inside TLS (ldaps://, StartTLS), GSSAPI adds no layer of its own
//   (maxssf=0). Active Directory's policy may refuse that; the message then
//   says to use an ldap:// address with Kerberos.

#include "directory/kerberos/KerberosFailures.h"

#include <string>

struct ldap;

namespace corv::openldap {

inline constexpr const char* kGssapiMechanism = "GSSAPI";

// The least SASL security strength (SSF) accepted on a connection without
// TLS: 56 is single DES, the weakest strength that still counts as
// encryption; signing alone gives 1.
inline constexpr unsigned kMinimumSecurityStrength = 56;

// libldap's callback for the mechanism's questions (LDAP_SASL_INTERACT_PROC).
// GSSAPI asks only for an authorization id, which is answered with its
// default: none. (Without a callback the bind fails with "Local error".)
int AnswerSaslQuestions(ldap* handle, unsigned flags, void* defaults, void* questions);

// The description of a failed GSSAPI bind with `server` (see
// KerberosFailures.h), from libldap's result code and diagnostic message.
std::string ExplainKerberosBindFailure(int resultCode, const std::string& diagnostic, bool overTls,
                                       const std::string& server, const kerberos::FailureContext& context);

// The description of a Kerberos bind to a server address that is an IP address.
std::string ExplainIpAddressWithKerberos(const std::string& ipAddress);

// The description of a bind whose security strength is below kMinimumSecurityStrength.
std::string ExplainWeakSecurityLayer(unsigned strength, const std::string& server);

}  // namespace corv::openldap
