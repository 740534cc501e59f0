/*
 * Explains a failed TLS setup by repeating it on a second connection and naming which of libldap's
 * certificate checks the server's certificate fails. ExplainTlsFailure reads libldap's global
 * trust settings (ReadTrust), builds GnuTLS credentials and a client session from them, opens a
 * plain or StartTLS-upgraded connection through libldap (OpenProbe) and drives a nonblocking
 * handshake on its socket (Handshake). GnuTLS calls InspectCertificate during that handshake; it
 * fills a Findings on ExplainTlsFailure's stack through the session pointer and aborts. Explain
 * then turns the Findings into sentences. The Deadline is checked before work starts and again
 * while waiting on the network.
 */
#include "directory/openldap/TlsDiagnosis.h"

#include "directory/openldap/Failures.h"
#include "directory/openldap/Handles.h"
#include "directory/openldap/ServerAddress.h"
#include "directory/openldap/Tls.h"
#include "host/AsciiCase.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <ldap.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

namespace corv::openldap {
namespace {

// Owners of GnuTLS's handles.
struct CredentialsDeleter {
    void operator()(gnutls_certificate_credentials_st* c) const { gnutls_certificate_free_credentials(c); }
};
struct SessionDeleter {
    void operator()(gnutls_session_int* s) const { gnutls_deinit(s); }
};
struct CertificateDeleter {
    void operator()(gnutls_x509_crt_int* c) const { gnutls_x509_crt_deinit(c); }
};
struct GnutlsMemoryDeleter {
    void operator()(unsigned char* p) const { gnutls_free(p); }
};
using CredentialsHandle = std::unique_ptr<gnutls_certificate_credentials_st, CredentialsDeleter>;
using SessionHandle = std::unique_ptr<gnutls_session_int, SessionDeleter>;
using CertificateHandle = std::unique_ptr<gnutls_x509_crt_int, CertificateDeleter>;
using GnutlsText = std::unique_ptr<unsigned char, GnutlsMemoryDeleter>;

// Where libldap takes its trusted authorities from: ldap.conf and the
// environment, read into its global options (a connection's own copy leaves
// the paths out).
struct Trust {
    std::string file;                // TLS_CACERT / LDAPTLS_CACERT
    std::vector<std::string> dirs;   // TLS_CACERTDIR / LDAPTLS_CACERTDIR, ";"-separated
    bool checksCertificate = true;   // TLS_REQCERT is not never / allow
};

// Passing a null handle to ldap_get_option reads libldap's global defaults, which is where
// ldap.conf and the environment put the CA paths.
Trust ReadTrust() {
    Trust trust;
    LdapText file;
    ldap_get_option(nullptr, LDAP_OPT_X_TLS_CACERTFILE, Out(file));
    if (file) trust.file = file.get();
    LdapText dirs;
    ldap_get_option(nullptr, LDAP_OPT_X_TLS_CACERTDIR, Out(dirs));
    if (dirs) {
        std::string_view all = dirs.get();
        // Splits on ";" and keeps only nonempty pieces; start may reach all.size() so a last piece
        // without a trailing ";" is still taken. Example "a;;b" (size 4): start 0, end 1 gives
        // "a"; start 2, end 2 is skipped; start 3, end min(npos, 4) = 4 gives "b"; start 5 ends
        // the loop.
        for (std::size_t start = 0; start <= all.size();) {
            std::size_t end = std::min(all.find(';', start), all.size());
            if (end > start) trust.dirs.emplace_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    // Starts at DEMAND so that, if the option cannot be read, certificates count as checked; every
    // level other than never and allow counts as checking.
    int requireCertificate = LDAP_OPT_X_TLS_DEMAND;
    ldap_get_option(nullptr, LDAP_OPT_X_TLS_REQUIRE_CERT, &requireCertificate);
    trust.checksCertificate =
        requireCertificate != LDAP_OPT_X_TLS_NEVER && requireCertificate != LDAP_OPT_X_TLS_ALLOW;
    return trust;
}

// Joins the CA file and directories with ", " for the message, or "none" when neither is set.
std::string TrustSource(const Trust& trust) {
    std::string now;
    if (!trust.file.empty()) now = trust.file;
    for (const std::string& dir : trust.dirs) now += (now.empty() ? "" : ", ") + dir;
    return "The trusted authorities are set with TLS_CACERT in ldap.conf or the LDAPTLS_CACERT environment "
           "variable (now: " +
           (now.empty() ? std::string("none") : now) + ").";
}

// What the server's certificate says, read while the handshake runs.
struct Findings {
    const Trust* trust = nullptr;
    std::string host;
    bool presented = false;       // the server presented a certificate
    unsigned verification = 0;    // GnuTLS's status bits for the chain
    bool verified = false;        // the chain could be checked at all
    std::string issuer;
    std::time_t notBefore = -1;
    std::time_t notAfter = -1;
    std::vector<std::string> dnsNames;       // subject alternative names
    std::vector<std::string> ipAddresses;    // subject alternative names, as text
    std::vector<std::string> commonNames;
};

// Subject alternative names are read by index from 0 until GnuTLS returns a negative code other
// than a too-short buffer, which also ends the list. IP entries arrive as raw 4 or 16 bytes and
// are stored as text; other lengths and other name types are ignored.
void ReadNames(gnutls_x509_crt_t certificate, Findings& findings) {
    for (unsigned i = 0;; ++i) {
        char name[1024];
        size_t size = sizeof name;
        int type = gnutls_x509_crt_get_subject_alt_name(certificate, i, name, &size, nullptr);
        if (type == GNUTLS_E_SHORT_MEMORY_BUFFER) continue;  // a name too long to be one asked for
        if (type < 0) break;
        if (type == GNUTLS_SAN_DNSNAME) {
            // After the call, size holds the name's length, so the name is copied without relying
            // on a terminator.
            findings.dnsNames.emplace_back(name, size);
        } else if (type == GNUTLS_SAN_IPADDRESS && (size == 4 || size == 16)) {
            char text[INET6_ADDRSTRLEN];
            if (inet_ntop(size == 4 ? AF_INET : AF_INET6, name, text, sizeof text)) findings.ipAddresses.emplace_back(text);
        }
    }
    // Common names come from the subject DN by index in the same way; flag 0 asks for them as text
    // rather than raw DER.
    for (unsigned i = 0;; ++i) {
        char name[1024];
        size_t size = sizeof name;
        if (gnutls_x509_crt_get_dn_by_oid(certificate, GNUTLS_OID_X520_COMMON_NAME, i, 0, name, &size) < 0) break;
        findings.commonNames.emplace_back(name, size);
    }
}

// Called by GnuTLS once the server has presented its certificate. It keeps
// what the checks need and breaks the handshake off: the probe never
// completes a handshake, so no data is ever sent over it.
int InspectCertificate(gnutls_session_t session) {
    // The pointer was set to ExplainTlsFailure's Findings; the callback runs inside
    // gnutls_handshake on the same stack, so that object is still alive.
    auto& findings = *static_cast<Findings*>(gnutls_session_get_ptr(session));
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    // Without a certificate the handshake is aborted with presented still false, so the caller
    // reports the handshake error instead of certificate checks.
    if (!chain || count == 0) return GNUTLS_E_CERTIFICATE_ERROR;
    findings.presented = true;
    // A failed call means the chain could not be checked at all; otherwise the status bits list
    // what failed. No host name is given to this call, so HoldsName checks the name separately.
    findings.verified = gnutls_certificate_verify_peers2(session, &findings.verification) == GNUTLS_E_SUCCESS;

    gnutls_x509_crt_t raw = nullptr;
    if (gnutls_x509_crt_init(&raw) < 0) return GNUTLS_E_CERTIFICATE_ERROR;
    CertificateHandle certificate(raw);
    // The first entry of the peer list is the server's own certificate, the one whose issuer,
    // dates and names are reported.
    if (gnutls_x509_crt_import(certificate.get(), &chain[0], GNUTLS_X509_FMT_DER) < 0)
        return GNUTLS_E_CERTIFICATE_ERROR;
    gnutls_datum_t issuer{};
    if (gnutls_x509_crt_get_issuer_dn3(certificate.get(), &issuer, 0) == GNUTLS_E_SUCCESS) {
        // Takes the buffer GnuTLS allocated so that gnutls_free releases it after the copy on the
        // next line.
        GnutlsText owned(issuer.data);
        findings.issuer.assign(reinterpret_cast<const char*>(issuer.data), issuer.size);
    }
    // Both calls return (time_t)-1 when the date cannot be read, which Explain treats as unknown.
    findings.notBefore = gnutls_x509_crt_get_activation_time(certificate.get());
    findings.notAfter = gnutls_x509_crt_get_expiration_time(certificate.get());
    ReadNames(certificate.get(), findings);
    // Returns an error even when everything was read, to stop the handshake; the caller tells this
    // abort from a real failure by findings.presented.
    return GNUTLS_E_CERTIFICATE_ERROR;
}

// libldap's name check: a subject alternative name (DNS, "*.rest" for one
// label, or IP address), or else a common name.
bool HoldsName(const Findings& findings, const std::string& host) {
    // For a numeric host the addresses are compared as bytes, so "::1" matches a name written
    // "0:0:0:0:0:0:0:1"; DNS names are not consulted then, only IP entries and, as text, common
    // names.
    unsigned char asked[16];
    const bool ipv4 = inet_pton(AF_INET, host.c_str(), asked) == 1;
    const bool ipv6 = !ipv4 && inet_pton(AF_INET6, host.c_str(), asked) == 1;
    if (ipv4 || ipv6) {
        for (const std::string& address : findings.ipAddresses) {
            unsigned char held[16];
            if (inet_pton(ipv4 ? AF_INET : AF_INET6, address.c_str(), held) == 1 &&
                std::equal(asked, asked + (ipv4 ? 4 : 16), held))
                return true;
        }
        return std::any_of(findings.commonNames.begin(), findings.commonNames.end(),
                           [&](const std::string& name) { return EqualsIgnoringAsciiCase(name, host); });
    }
    // A wildcard matches exactly one leading label: "*.example.org" matches "ldap.example.org"
    // because ".example.org" equals the host from its first dot, but not "a.ldap.example.org"
    // (".ldap.example.org") nor "example.org" (".org"). A host without a dot matches only exact
    // names.
    const std::size_t dot = host.find('.');
    auto matches = [&](const std::string& name) {
        if (EqualsIgnoringAsciiCase(name, host)) return true;
        return name.starts_with("*.") && dot != std::string::npos &&
               EqualsIgnoringAsciiCase(std::string_view(name).substr(1), std::string_view(host).substr(dot));
    };
    // DNS names and common names are both tried, either one matching suffices.
    return std::any_of(findings.dnsNames.begin(), findings.dnsNames.end(), matches) ||
           std::any_of(findings.commonNames.begin(), findings.commonNames.end(), matches);
}

// Lists the certificate's names for the message in the order DNS, IP, common name, dropping later
// duplicates that differ only in ASCII case.
std::string HeldNames(const Findings& findings) {
    std::vector<std::string> names;
    for (const auto* list : {&findings.dnsNames, &findings.ipAddresses, &findings.commonNames}) {
        for (const std::string& name : *list) {
            if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsIgnoringAsciiCase(n, name); }))
                names.push_back(name);
        }
    }
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// gmtime_r gives UTC fields; 32 bytes holds the 23 characters of the format plus the terminator.
std::string UtcText(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// Returns nothing when TLS_REQCERT turns checking off, since libldap would then not reject the
// certificate for these reasons. The checks are independent, so one certificate can yield several
// sentences.
std::string Explain(const Findings& findings) {
    const Trust& trust = *findings.trust;
    if (!trust.checksCertificate) return {};
    std::string sentences;
    auto add = [&](const std::string& sentence) { sentences += (sentences.empty() ? "" : " ") + sentence; };

    constexpr unsigned kUntrusted = GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA;
    constexpr unsigned kTime = GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED;
    // kNamed gathers the bits that get sentences of their own; GNUTLS_CERT_INVALID is set together
    // with any failure bit, so it is masked too and the last sentence prints only what remains.
    constexpr unsigned kNamed = GNUTLS_CERT_INVALID | kUntrusted | kTime;
    if (!findings.verified) {
        add("The server's certificate could not be verified.");
    } else if (findings.verification & kUntrusted) {
        // The certificate's names are the server's text: shown through ServerText.
        add("The server's certificate was issued by \"" + ServerText(findings.issuer) +
            "\", which is not a trusted certificate authority here. " + TrustSource(trust));
    }
    // The server certificate's own dates are compared with the clock so the sentence can give the
    // date; the kTime bits only speak when those dates are unknown or in range, i.e. for another
    // certificate of the chain.
    const std::time_t now = std::time(nullptr);
    if (findings.notAfter != -1 && findings.notAfter < now) {
        add("The server's certificate expired on " + UtcText(findings.notAfter) + ".");
    } else if (findings.notBefore != -1 && findings.notBefore > now) {
        add("The server's certificate is not valid before " + UtcText(findings.notBefore) + ".");
    } else if (findings.verification & kTime) {
        add("A certificate of the server's chain has expired or is not valid yet.");
    }
    // Runs even when the chain verified, because verification did not include the host name.
    if (!HoldsName(findings, findings.host)) {
        const std::string held = HeldNames(findings);
        add("The name asked for, \"" + findings.host + "\", is not in the server's certificate" +
            (held.empty() ? std::string(", which holds no names.")
                          : ", which holds: " + ServerText(held) + ". Use a server address with one of these names."));
    }
    // Remaining bits are printed in GnuTLS's words, with trailing periods and spaces trimmed so
    // that the sentence ends with exactly one ".".
    if (findings.verified && (findings.verification & ~kNamed)) {
        gnutls_datum_t text{};
        if (gnutls_certificate_verification_status_print(findings.verification & ~kNamed, GNUTLS_CRT_X509, &text,
                                                         0) == GNUTLS_E_SUCCESS) {
            GnutlsText owned(text.data);
            std::string words(reinterpret_cast<const char*>(text.data), text.size);
            while (!words.empty() && (words.back() == '.' || words.back() == ' ')) words.pop_back();
            add("The server's certificate failed verification: " + words + ".");
        }
    }
    return sentences;
}

// A plain connection to the server (StartTLS done on ldap://), kept by
// libldap's handle; its socket, or -1.
int OpenProbe(const TlsTarget& target, const Deadline& deadline, ConnectionHandle& handle) {
    // The network timeout is the deadline's remaining time, so connecting cannot outlast it;
    // referrals are off and ldap_connect opens the socket without any bind.
    const std::string uri = PlainTcpUri(target.host, target.port);
    if (ldap_initialize(Out(handle), uri.c_str()) != LDAP_SUCCESS) return -1;
    const int version = LDAP_VERSION3;
    timeval left = deadline.Remaining();
    if (ldap_set_option(handle.get(), LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
        ldap_set_option(handle.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
        ldap_set_option(handle.get(), LDAP_OPT_NETWORK_TIMEOUT, &left) != LDAP_OPT_SUCCESS ||
        ldap_connect(handle.get()) != LDAP_SUCCESS)
        return -1;
    if (target.startTls) {
        int messageId = 0;
        // The asynchronous call only sends the StartTLS request; libldap puts no TLS layer on the
        // socket, which leaves it free for the GnuTLS handshake below.
        if (ldap_start_tls(handle.get(), nullptr, nullptr, &messageId) != LDAP_SUCCESS) return -1;
        // Slice by slice, so that a cancelled search does not wait here.
        MessageHandle reply;
        // ldap_result returns 0 when one slice times out, so the loop repeats until a reply (>0)
        // or an error (<0), checking the deadline and cancellation between slices. A negative
        // slice is passed as a null timeout, which makes ldap_result wait without limit.
        for (int type = 0; type == 0;) {
            if (deadline.Passed() || deadline.Cancelled()) return -1;
            timeval wait = deadline.NextWait();
            type = ldap_result(handle.get(), messageId, LDAP_MSG_ALL, wait.tv_sec < 0 ? nullptr : &wait, Out(reply));
            if (type < 0) return -1;
        }
        // A StartTLS refused by the server gives -1, so the caller explains nothing.
        int resultCode = LDAP_OTHER;
        if (ldap_parse_result(handle.get(), reply.get(), &resultCode, nullptr, nullptr, nullptr, nullptr, 0) !=
                LDAP_SUCCESS ||
            resultCode != LDAP_SUCCESS)
            return -1;
    }
    int socket = -1;
    // The socket stays held by libldap's handle, so the caller keeps the handle alive for as long
    // as the socket is used.
    if (ldap_get_option(handle.get(), LDAP_OPT_DESC, &socket) != LDAP_OPT_SUCCESS) return -1;
    return socket;
}

// The handshake on `socket` until the server's certificate has been looked
// at or the handshake failed; false when the deadline passed, the search was
// cancelled or the socket could not be waited for.
bool Handshake(gnutls_session_t session, int socket, const Deadline& deadline, int& result) {
    // The socket is made nonblocking so gnutls_handshake returns a non-fatal code instead of
    // blocking past the deadline.
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    gnutls_transport_set_int(session, socket);
    for (;;) {
        result = gnutls_handshake(session);
        // Returns true on success and on every fatal error, including the one InspectCertificate
        // returns; result says which.
        if (result == GNUTLS_E_SUCCESS || gnutls_error_is_fatal(result)) return true;
        // gnutls_record_get_direction is nonzero when GnuTLS was blocked on writing, so the wait
        // is for writability, else for readability.
        const short events = gnutls_record_get_direction(session) ? POLLOUT : POLLIN;
        if (WaitForSocket(socket, events, deadline) != SocketWait::Ready) return false;
    }
}

}  // namespace

std::string ExplainTlsFailure(const TlsTarget& target, const Deadline& deadline) {
    // Every early return yields the empty string, which the declaration defines as nothing found
    // out.
    if (deadline.Passed() || deadline.Cancelled()) return {};
    const Trust trust = ReadTrust();

    gnutls_certificate_credentials_t rawCredentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&rawCredentials) < 0) return {};
    CredentialsHandle credentials(rawCredentials);
    // A path that cannot be loaded adds no authorities, so the certificate is then reported as not
    // issued by a trusted authority.
    if (!trust.file.empty())
        gnutls_certificate_set_x509_trust_file(credentials.get(), trust.file.c_str(), GNUTLS_X509_FMT_PEM);
    for (const std::string& dir : trust.dirs)
        gnutls_certificate_set_x509_trust_dir(credentials.get(), dir.c_str(), GNUTLS_X509_FMT_PEM);
    gnutls_certificate_set_verify_flags(credentials.get(), GNUTLS_VERIFY_ALLOW_X509_V1_CA_CRT);  // as libldap

    gnutls_session_t rawSession = nullptr;
    // GNUTLS_NONBLOCK fits the nonblocking socket set in Handshake; GNUTLS_NO_SIGNAL keeps a write
    // to a closed connection from raising SIGPIPE.
    if (gnutls_init(&rawSession, GNUTLS_CLIENT | GNUTLS_NONBLOCK | GNUTLS_NO_SIGNAL) < 0) return {};
    SessionHandle session(rawSession);
    if (gnutls_set_default_priority(session.get()) < 0 ||
        gnutls_credentials_set(session.get(), GNUTLS_CRD_CERTIFICATE, credentials.get()) < 0)
        return {};
    unsigned char address[16];
    // SNI carries DNS names only, so a literal IPv4 or IPv6 address is not sent.
    const bool numeric = inet_pton(AF_INET, target.host.c_str(), address) == 1 ||
                         inet_pton(AF_INET6, target.host.c_str(), address) == 1;
    if (!numeric)  // the server name for SNI, as libldap sends it
        gnutls_server_name_set(session.get(), GNUTLS_NAME_DNS, target.host.data(), target.host.size());
    Findings findings;
    findings.trust = &trust;
    findings.host = target.host;
    // findings lives in this frame; the session is reset below before findings is read and before
    // the frame ends.
    gnutls_session_set_ptr(session.get(), &findings);
    gnutls_session_set_verify_function(session.get(), InspectCertificate);

    ConnectionHandle probe;
    const int socket = OpenProbe(target, deadline, probe);
    if (socket < 0) return {};
    int result = GNUTLS_E_SUCCESS;
    const bool ended = Handshake(session.get(), socket, deadline, result);
    // The session is deinitialised while the probe's socket is still open, and afterwards no
    // callback can write to findings.
    session.reset();
    if (!ended) return {};
    // When a certificate was presented, result is only InspectCertificate's own abort and says
    // nothing; the certificate checks explain the failure.
    if (findings.presented) return Explain(findings);
    // Reached when the handshake completed without InspectCertificate recording any certificate.
    if (result == GNUTLS_E_SUCCESS) return "The server presented no certificate.";
    std::string words = gnutls_strerror(result);
    while (!words.empty() && (words.back() == '.' || words.back() == ' ')) words.pop_back();
    // Lower-cases the first letter only when the second is lower case, so "Error in the pull
    // function." becomes "error in the pull function" while a message starting with an acronym
    // keeps its case.
    if (words.size() > 1 && std::islower(static_cast<unsigned char>(words[1])))
        words[0] = AsciiLower(words[0]);  // it goes after a colon
    std::string sentence = "The TLS handshake itself failed: " + words + ".";
    // Without StartTLS, TLS must begin at the first byte, so a failed handshake there gets the
    // hint to check that the port speaks LDAPS.
    if (!target.startTls)
        sentence += " Check that the server speaks LDAPS (TLS from the first byte) on port " +
                    std::to_string(target.port) + ".";
    return sentence;
}

}  // namespace corv::openldap
