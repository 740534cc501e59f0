#pragma once
// What a failed Kerberos step means, in words that say what to do about it.
//
// Every Kerberos failure of a bind is raised as corv::Error with number
// directory_failure::AuthenticationFailed (LDAPDirectorySearch makes it its
// BindError, followed by this description). The description starts with
// "Kerberos: ", names what the step was about (the keytab file, the
// principal, the service principal ldap/<host>), quotes the Kerberos
// library's own text in parentheses and ends with what to do.

#include <string>

namespace corv::kerberos {

// What a message may name.
struct FailureContext {
    std::string principal;         // the client, as written or as found ("svc@CORP.EXAMPLE.COM")
    std::string keytabFile;        // empty: the default credential cache
    std::string cacheName;         // the default credential cache, when that was used ("FILE:/tmp/krb5cc_0")
    std::string servicePrincipal;  // "ldap/<host>", once a server is being bound to
};

// The description for a Kerberos library error code and its text (as
// krb5_get_error_message gives it).
std::string ExplainKrb5Error(long code, const std::string& text, const FailureContext& context);

// The description for a failure that reached the client only as text: GSSAPI
// passes the Kerberos library's words on inside the SASL diagnostic, such as
// "SASL(-1): generic failure: GSSAPI Error: Unspecified GSS failure.  Minor
// code may provide more information (Server not found in Kerberos database)".
// Empty when the text holds no failure known here.
std::string ExplainKerberosText(const std::string& text, const FailureContext& context);

// Raises directory_failure::AuthenticationFailed with `description`.
[[noreturn]] void RaiseKerberosFailure(const std::string& description);

}  // namespace corv::kerberos
