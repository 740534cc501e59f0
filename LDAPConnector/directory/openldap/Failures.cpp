#include "directory/openldap/Failures.h"

#include "host/Utf8.h"

#include <ldap.h>

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <string_view>

namespace corv::openldap {
namespace {

// Active Directory's diagnostic for an operation on a connection that has not
// authenticated ("00002020: Operation unavailable without authentication"),
// and OpenLDAP's words for the same refusal ("require authc").
constexpr std::string_view kAdUnauthenticated = "00002020";
constexpr std::string_view kOpenLdapUnauthenticated = "authentication required";

// Added to a bind refused for want of encryption (8, 13): what the administrator can do about it.
constexpr const char* kEncryptionAdvice =
    "The server accepts this bind only over an encrypted connection: use an ldaps:// address (or StartTLS), "
    "or the Kerberos bind method, which encrypts the connection itself.";

// After an anonymous bind, whether the server refused an operation because
// the connection is not authenticated.
bool RefusedAsUnauthenticated(int resultCode, const std::string& diagnostic) {
    switch (resultCode) {
    case LDAP_OPERATIONS_ERROR: return diagnostic.starts_with(kAdUnauthenticated);
    case LDAP_UNWILLING_TO_PERFORM: return diagnostic.find(kOpenLdapUnauthenticated) != std::string::npos;
    case LDAP_STRONG_AUTH_REQUIRED: return true;
    default: return false;
    }
}

std::int32_t FailureNumber(int resultCode, Stage stage, const std::string& diagnostic, bool anonymous) {
    using namespace openldap_failure;
    if (resultCode == LDAP_USER_CANCELLED) return directory_failure::Cancelled;
    if (resultCode == LDAP_TIMEOUT || resultCode == LDAP_TIMELIMIT_EXCEEDED) return TimeLimit;
    // Once the TCP connection stands, everything until TLS is up is a TLS failure.
    if (stage == Stage::Tls) return Tls;
    switch (resultCode) {
    case LDAP_INVALID_CREDENTIALS:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_INSUFFICIENT_ACCESS:
    case LDAP_UNWILLING_TO_PERFORM:
        if (stage == Stage::Bind) return directory_failure::PermissionDenied;
        break;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
        return directory_failure::ObjectNotFound;
    case LDAP_PARAM_ERROR:  // a server address that is no LDAP URI
        if (stage == Stage::Connect) return directory_failure::ObjectNotFound;
        break;
    default:
        break;
    }
    // The anonymous bind went through, but the server serves only
    // authenticated users: what is missing is a bind user.
    const bool afterBind = stage == Stage::Schema || stage == Stage::Search;
    if (anonymous && afterBind && RefusedAsUnauthenticated(resultCode, diagnostic))
        return directory_failure::PermissionDenied;
    // The schema is read from the root DSE, not the base DN, so its failures
    // say nothing about the base DN or an attribute name: they keep their own
    // numbers below (an attribute the schema lacks is raised by the caller).
    if (stage != Stage::Schema) {
        switch (resultCode) {
        case LDAP_NO_SUCH_OBJECT:
        case LDAP_INVALID_DN_SYNTAX:
        case LDAP_REFERRAL:  // the base DN is held by another server: address and base DN do not fit
            return directory_failure::ObjectNotFound;
        case LDAP_UNDEFINED_TYPE:
            return directory_failure::GeneralFailure;
        default:
            break;
        }
    }
    switch (resultCode) {
    case LDAP_FILTER_ERROR:
        return BadFilter;
    case LDAP_SIZELIMIT_EXCEEDED:
    case LDAP_ADMINLIMIT_EXCEEDED:
        return SizeLimit;
    case LDAP_PROTOCOL_ERROR:
    case LDAP_DECODING_ERROR:
    case LDAP_ENCODING_ERROR:
    case LDAP_UNAVAILABLE_CRITICAL_EXTENSION:
    case LDAP_NOT_SUPPORTED:
        return Protocol;
    case LDAP_BUSY:
    case LDAP_UNAVAILABLE:
        return ServerBusy;
    default:
        return Other;
    }
}

const char* StageText(Stage stage) {
    switch (stage) {
    case Stage::Connect: return "Connecting to ";
    case Stage::Tls: return "Setting up TLS with ";
    case Stage::Bind: return "Binding to ";
    case Stage::Schema: return "Reading the schema of ";
    case Stage::Search: return "Searching ";
    }
    return "";
}

constexpr std::string_view kCut = "\u2026";  // "…"

// A control character written visibly: \x1b for C0 and DEL, \u009b for C1.
void AppendVisible(std::string& out, char32_t c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
    out += escaped;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string CodeText(int code) { return std::string(ldap_err2string(code)) + " (" + std::to_string(code) + ")"; }

std::string MiB(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::string ServerText(std::string_view text) {
    std::string shown;
    shown.reserve(std::min(text.size(), kMaxServerTextCharacters) + kCut.size());
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        if (characters == kMaxServerTextCharacters) {
            shown += kCut;
            break;
        }
        const char32_t c = utf8::next(text, at);  // invalid bytes come back as U+FFFD
        if (IsControl(c)) {
            AppendVisible(shown, c);
        } else {
            utf8::append(shown, c);
        }
    }
    return shown;
}

Error FailureOf(const FailureReport& report) {
    const int code = report.resultCode;
    const std::string diagnostic = ServerText(report.diagnostic);
    if (report.breakage == Breakage::MessageTooLarge) {
        return Error(openldap_failure::TooLarge, openldap_failure::kSource,
                     "The answer of " + report.server + " is too large: the server sent a message of more than " +
                         MiB(report.messageLimitBytes) +
                         ", the most the client accepts in one message. Narrow the search so that fewer or "
                         "smaller entries match.");
    }
    if (report.breakage == Breakage::ConnectionLost) {
        std::string description =
            "The connection to " + report.server + " ended in the middle of the answer: " + CodeText(code);
        if (!diagnostic.empty()) description += ". Additional information: " + diagnostic;
        return Error(openldap_failure::ConnectionLost, openldap_failure::kSource, description);
    }
    std::string description = StageText(report.stage) + report.server + " failed: " + CodeText(code);
    if (code == LDAP_TIMEOUT)
        description += " after the time limit of " + std::to_string(report.timeLimitSeconds) + " seconds";
    if (!report.matchedDN.empty()) description += ". Matched DN: " + ServerText(report.matchedDN);
    if (!report.explanation.empty()) {
        description += ". " + report.explanation;
    } else if (!diagnostic.empty()) {
        description += ". Additional information: " + diagnostic;
    }
    if (report.stage == Stage::Bind && (code == LDAP_STRONG_AUTH_REQUIRED || code == LDAP_CONFIDENTIALITY_REQUIRED)) {
        while (!description.empty() && std::isspace(static_cast<unsigned char>(description.back())))
            description.pop_back();
        description += description.ends_with('.') ? " " : ". ";
        description += kEncryptionAdvice;
    }
    return Error(FailureNumber(code, report.stage, report.diagnostic, report.anonymous), openldap_failure::kSource,
                 description);
}

}  // namespace corv::openldap
