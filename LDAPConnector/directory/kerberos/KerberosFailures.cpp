/*
 * Turns Kerberos failures into descriptions that say what to do. ExplainKrb5Error picks a message
 * by library error code and fills it from the FailureContext: the principal, keytab file, cache
 * name or service principal. It quotes the library's text in parentheses, then ends with advice.
 * ExplainKerberosText serves diagnostics that arrive only as text: it finds the first known
 * phrase, takes the parenthesised text around it and explains the phrase's code the same way.
 * RaiseKerberosFailure throws the finished description as an AuthenticationFailed error.
 */
#include "directory/kerberos/KerberosFailures.h"

#include "host/Error.h"

#include <krb5/krb5.h>

#include <optional>
#include <string_view>

namespace corv::kerberos {
namespace {

// The Kerberos library's words for the failures that GSSAPI passes on as
// text only (MIT krb5's error table). The first that the text holds counts,
// so a text that is part of another comes after it.
struct KnownText {
    std::string_view words;
    long code;
};
// Table order decides the match: "Server not found in Kerberos database" contains the next entry's
// words, so if it came second a missing service principal would be explained as an unknown client.
constexpr KnownText kKnownTexts[] = {
    {"Server not found in Kerberos database", KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN},
    {"not found in Kerberos database", KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN},  // "Client '<name>' not found ..."
    {"Preauthentication failed", KRB5KDC_ERR_PREAUTH_FAILED},
    {"Client's credentials have been revoked", KRB5KDC_ERR_CLIENT_REVOKED},
    {"Cannot contact any KDC", KRB5_KDC_UNREACH},
    {"Cannot find KDC for realm", KRB5_REALM_UNKNOWN},
    {"Clock skew too great", KRB5KRB_AP_ERR_SKEW},
    {"Ticket not yet valid", KRB5KRB_AP_ERR_TKT_NYV},
    {"Ticket expired", KRB5KRB_AP_ERR_TKT_EXPIRED},
    {"credential has expired", KRB5KRB_AP_ERR_TKT_EXPIRED},  // GSSAPI's "The referenced credential has expired"
    {"No Kerberos credentials available", KRB5_CC_NOTFOUND},
    {"No credentials cache found", KRB5_FCC_NOFILE},
};

// The text inside the parentheses around position `at`, which GSSAPI puts
// around the library's words (they may hold parentheses of their own).
std::optional<std::string> EnclosingParentheses(const std::string& text, std::size_t at) {
    // Scans back from `at` to the '(' that encloses it, skipping balanced pairs, then forward to
    // its matching ')'. For "...information (Server not found in Kerberos database)" this returns
    // "Server not found in Kerberos database".
    int depth = 0;
    std::size_t open = at;
    // When the scan passes position 0 (or `at` is 0), the post-decrement wraps `open` to npos,
    // which the check below takes as no opening parenthesis.
    while (open-- > 0) {
        if (text[open] == ')') ++depth;
        if (text[open] == '(' && depth-- == 0) break;
    }
    if (open == std::string::npos) return std::nullopt;
    depth = 0;
    // An opening parenthesis that is never closed gives nullopt, and the caller falls back to the
    // table's own words.
    for (std::size_t close = open + 1; close < text.size(); ++close) {
        if (text[close] == '(') ++depth;
        if (text[close] == ')' && depth-- == 0) return text.substr(open + 1, close - open - 1);
    }
    return std::nullopt;
}

std::string RealmOf(const std::string& principal) {
    const auto at = principal.rfind('@');
    return at == std::string::npos ? std::string() : principal.substr(at + 1);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// What a missing or stale ticket in the default cache asks for.
std::string KinitAdvice(const FailureContext& context) {
    // Without a principal the advice is just "Run kinit as the user who runs Corvane, ...".
    return "Run kinit" + (context.principal.empty() ? std::string() : " " + context.principal) +
           " as the user who runs Corvane, or set a keytab file.";
}

}  // namespace

std::string ExplainKrb5Error(long code, const std::string& text, const FailureContext& context) {
    // Every message puts the library's words in parentheses and closes the sentence there, so the
    // advice that follows starts a new sentence.
    const std::string said = " (" + text + ").";
    const std::string who = context.principal.empty() ? std::string("the principal") : context.principal;
    switch (code) {
    case KRB5KDC_ERR_PREAUTH_FAILED:
    case KRB5KRB_AP_ERR_BAD_INTEGRITY:  // the same mismatch, from a KDC that does not ask for pre-authentication
        // With no keytab file the key came from the default cache's ticket, so the remedy is a new
        // kinit; with one, the keytab itself is stale.
        if (context.keytabFile.empty())
            return "Kerberos: the KDC refused the key of " + who + said +
                   " The password has changed since the ticket was obtained. " + KinitAdvice(context);
        return "Kerberos: the KDC refused the key of " + who + " in the keytab file " + Quoted(context.keytabFile) +
               said + " The account's password has changed since the keytab was made: export a new keytab.";
    case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
        return "Kerberos: the KDC does not know the principal " + who + said +
               " Check the principal in Bind DN: the account may have been deleted or renamed.";
    case KRB5KDC_ERR_CLIENT_REVOKED:
        return "Kerberos: the account " + who + " is disabled or locked out" + said +
               " Ask the domain's administrators to enable it.";
    case KRB5_KDC_UNREACH:
    case KRB5_REALM_UNKNOWN:  // no KDC found for the realm, in DNS or krb5.conf
    case KRB5_REALM_CANT_RESOLVE: {
        const std::string realm = RealmOf(context.principal);
        return "Kerberos: no KDC of the realm" + (realm.empty() ? std::string() : " " + realm) +
               " could be reached" + said +
               " Check that DNS has the realm's _kerberos SRV records (or that krb5.conf names its KDCs) "
               "and that the domain controllers are running.";
    }
    case KRB5KRB_AP_ERR_SKEW:
    case KRB5KRB_AP_ERR_TKT_NYV:
        return "Kerberos: the clocks of this machine and of the domain controller differ too much" + said +
               " Set this machine's clock right, for example by time synchronisation with the domain controllers.";
    case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN:
        return "Kerberos: the KDC knows no service principal " +
               (context.servicePrincipal.empty() ? std::string("for the server") : context.servicePrincipal) + said +
               " Use the domain controller's full host name as the server address: the name that its ldap/ "
               "service principal carries.";
    case KRB5KRB_AP_ERR_TKT_EXPIRED:
        return "Kerberos: the ticket has expired" + said + " " + KinitAdvice(context);
    case KRB5_CC_NOTFOUND:
    case KRB5_FCC_NOFILE:
        return "Kerberos: the default credential cache" +
               (context.cacheName.empty() ? std::string() : " (" + context.cacheName + ")") + " holds no ticket" +
               (context.principal.empty() ? std::string() : " for " + context.principal) +
               ", and no keytab file is set" + said + " " + KinitAdvice(context);
    default:
        // Codes without their own message get no advice, so the numeric code is added to help look
        // the failure up.
        return "Kerberos: " + (context.principal.empty() ? std::string("the bind") : context.principal) +
               " could not be authenticated: " + text + " (" + std::to_string(code) + ").";
    }
}

std::string ExplainKerberosText(const std::string& text, const FailureContext& context) {
    // The first table entry found anywhere in the text wins, whatever its position in the text.
    for (const KnownText& known : kKnownTexts) {
        const auto at = text.find(known.words);
        if (at == std::string::npos) continue;
        // If the phrase has no enclosing parentheses, the known words themselves are quoted.
        return ExplainKrb5Error(known.code, EnclosingParentheses(text, at).value_or(std::string(known.words)), context);
    }
    // Empty when no known phrase occurs.
    return {};
}

void RaiseKerberosFailure(const std::string& description) {
    throw Error(directory_failure::AuthenticationFailed, openldap_failure::kSource, description);
}

}  // namespace corv::kerberos
