/*
 * Supplies the SASL interaction callback for a GSSAPI bind and builds the messages shown when a
 * Kerberos bind goes wrong. ExplainKerberosBindFailure tries two fixed causes first (the mechanism
 * not installed, a refusal inside TLS), then the Kerberos explanation of the diagnostic text, and
 * falls back to a generic message. The other two functions describe an IP address given where a
 * host name is needed, and a security layer that is too weak.
 */
#include "directory/openldap/KerberosBind.h"

#include <ldap.h>
#include <sasl/sasl.h>

#include <cstring>

namespace corv::openldap {

// Walks the interaction array up to its SASL_CB_LIST_END entry. Each question gets its default
// answer, or a static empty string when it has none, with len set to that text's length in bytes.
int AnswerSaslQuestions(ldap*, unsigned, void*, void* questions) {
    for (auto* question = static_cast<sasl_interact_t*>(questions); question && question->id != SASL_CB_LIST_END;
         ++question) {
        const char* answer = question->defresult ? question->defresult : "";
        question->result = answer;
        question->len = static_cast<unsigned>(std::strlen(answer));
    }
    return LDAP_SUCCESS;
}

std::string ExplainKerberosBindFailure(int resultCode, const std::string& diagnostic, bool overTls,
                                       const std::string& server, const kerberos::FailureContext& context) {
    // Every message carries libldap's text and code, as "<error text> (<code>); <diagnostic>". The
    // "; " part is left out when the diagnostic is empty.
    const std::string libldapSaid = std::string(ldap_err2string(resultCode)) + " (" + std::to_string(resultCode) + ")" +
                                    (diagnostic.empty() ? "" : "; " + diagnostic);
    // Cyrus SASL finds no GSSAPI module to load.
    if (resultCode == LDAP_AUTH_UNKNOWN)
        return "Kerberos: the SASL GSSAPI mechanism is not installed on this machine (" + libldapSaid +
               "). Install the package libsasl2-modules-gssapi-mit.";
    // Active Directory wants signing and sealing from GSSAPI itself, and
    // refuses them inside TLS: Kerberos and TLS do not go together there.
    if (overTls && (resultCode == LDAP_STRONG_AUTH_REQUIRED || resultCode == LDAP_UNWILLING_TO_PERFORM))
        return "Kerberos: the server " + server + " refuses a Kerberos bind inside TLS (" + libldapSaid +
               "). Use an ldap:// address with Kerberos: Kerberos then signs and seals the connection itself.";
    // The Kerberos explanation replaces the generic message only when it recognises the
    // diagnostic. An empty result means it did not.
    std::string explained = kerberos::ExplainKerberosText(diagnostic, context);
    if (!explained.empty()) return explained;
    return "Kerberos: the bind to " + server + " failed (" + libldapSaid + ").";
}

std::string ExplainIpAddressWithKerberos(const std::string& ipAddress) {
    return "Kerberos: the server address names the server by its IP address " + ipAddress +
           ", but Kerberos needs its host name: the service ticket is for ldap/<host name>, the name that the domain "
           "controller's service principal carries. Use the domain controller's full host name (such as "
           "dc1.example.com), or the DNS form ldap:///.";
}

std::string ExplainWeakSecurityLayer(unsigned strength, const std::string& server) {
    return "Kerberos: the server " + server + " agreed to a security strength of " + std::to_string(strength) +
           " only, which leaves the connection without encryption; at least " +
           std::to_string(kMinimumSecurityStrength) +
           " is required on ldap://. Check the SASL security properties (SASL_SECPROPS in ldap.conf).";
}

}  // namespace corv::openldap
