#include "directory/openldap/Connection.h"

#include "directory/kerberos/KerberosCredentials.h"
#include "directory/openldap/DnsDiscovery.h"
#include "directory/openldap/KerberosBind.h"
#include "directory/openldap/ServerAddress.h"
#include "directory/openldap/Tls.h"
#include "directory/openldap/TlsDiagnosis.h"
#include "host/AsciiCase.h"
#include "host/Error.h"

#include <arpa/inet.h>
#include <ldap.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corv::openldap {
namespace {

constexpr int kProtocolVersion = LDAP_VERSION3;
constexpr int kDereferenceAliases = LDAP_DEREF_NEVER;   // ldap.conf's DEREF must not change results
constexpr int kClientSizeLimit = LDAP_NO_LIMIT;          // the server's limits apply; paging passes them
// SASL security properties inside TLS: no layer of GSSAPI's own.
constexpr const char* kNoSecurityLayer = "maxssf=0";

bool IsIpAddress(const char* host) {
    in6_addr address{};
    return inet_pton(AF_INET, host, &address) == 1 || inet_pton(AF_INET6, host, &address) == 1;
}

}  // namespace

Connection::Connection(const DirectoryRequest& request, const Deadline& deadline)
    : deadline_(deadline), limit_(&deadline) {
    const std::vector<std::string> addresses = ServerList(request);
    // The client's Kerberos credentials serve every server of the list: a
    // failure to get them is no server's, and ends the bind here.
    std::optional<kerberos::ClientCredentials> credentials;
    if (request.bindMethod == BindMethod::Kerberos)
        credentials.emplace(kerberos::ClientIdentity{request.keytabFile, request.bindDN});
    credentials_ = credentials ? &*credentials : nullptr;
    struct ForgetCredentials {
        const kerberos::ClientCredentials*& used;
        ~ForgetCredentials() { used = nullptr; }
    } forget{credentials_};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const bool last = i + 1 == addresses.size();
        const Deadline share = last ? deadline_ : deadline_.Within(kNetworkTimeoutSeconds);
        limit_ = &share;
        try {
            ConnectAndBind(addresses[i], request);
            limit_ = &deadline_;
            return;
        } catch (const Error& failure) {
            limit_ = &deadline_;
            handle_.reset();
            if (bindAnswered_) throw;  // a refusal, or a failure after the bind
            if (deadline_.Cancelled()) throw;  // the next server is not wanted either
            if (!last && !deadline_.Passed()) continue;
            if (!last || addresses.size() == 1) throw;  // out of time before the last server's turn
            std::string description = failure.description();
            description += description.ends_with('.') ? " " : ". ";
            description += "No server of \"" + request.serverAddress + "\" could be reached.";
            throw Error(failure.number(), failure.source(), description);
        }
    }
}

std::vector<std::string> Connection::ServerList(const DirectoryRequest& request) {
    const std::vector<std::string> addresses = ServerAddresses(request.serverAddress);
    // A mistyped address is a mistake in the setting, whichever server
    // answers: all are checked before any is tried, and before DNS is asked.
    for (const std::string& address : addresses) {
        if (IsDnsForm(address)) {
            DnsDomainOf(address, request.baseDN);
            continue;
        }
        uri_ = ServerUri(address);
        UrlHandle url = ParseUri();
        if (request.bindMethod == BindMethod::Kerberos && IsIpAddress(url->lud_host))
            kerberos::RaiseKerberosFailure(ExplainIpAddressWithKerberos(url->lud_host));
    }
    std::vector<std::string> uris;
    for (const std::string& address : addresses) {
        if (!IsDnsForm(address)) {
            uris.push_back(ServerUri(address));
            continue;
        }
        const timeval left = deadline_.Remaining();
        const auto timeLimit = deadline_.Unlimited()
                                   ? std::chrono::milliseconds(0)
                                   : std::chrono::milliseconds(left.tv_sec * 1000 + left.tv_usec / 1000);
        for (std::string& uri : FindServersInDns(address, request.baseDN, timeLimit)) uris.push_back(std::move(uri));
    }
    return uris;
}

void Connection::ConnectAndBind(const std::string& address, const DirectoryRequest& request) {
    uri_ = ServerUri(address);
    nativeTls_ = StartsWithIgnoringAsciiCase(uri_, "ldaps://");
    bindAnswered_ = false;
    Open();
    if (request.secureAuthentication && !nativeTls_) StartTls();
    Bind(request);
}

// ldap_set_option answers LDAP_OPT_SUCCESS or LDAP_OPT_ERROR, not a result code.
void Connection::SetOption(int option, const void* value) {
    if (ldap_set_option(handle_.get(), option, value) != LDAP_OPT_SUCCESS) Fail(LDAP_LOCAL_ERROR, Stage::Connect);
}

// libldap bounds a connect by the network timeout and its synchronous calls
// by the API timeout: both get the time still left, as does the server.
void Connection::ApplyTimeLimits(Stage stage) {
    CheckTimeLeft(stage);
    timeval left = limit_->Remaining();
    SetOption(LDAP_OPT_NETWORK_TIMEOUT, &left);
    SetOption(LDAP_OPT_TIMEOUT, &left);
    int serverLimit = limit_->ServerTimeLimit();
    SetOption(LDAP_OPT_TIMELIMIT, &serverLimit);
}

UrlHandle Connection::ParseUri() const {
    // Exactly one server: a list (blanks or commas) would let libldap try others,
    // and an empty host would mean libldap's default server.
    bool oneServer = uri_.find_first_of(" \t\r\n,") == std::string::npos;
    UrlHandle url;
    // ldap_url_parse answers an LDAP_URL_ code of its own, not a result code.
    if (!oneServer || ldap_url_parse(uri_.c_str(), Out(url)) != LDAP_URL_SUCCESS)
        Fail(LDAP_PARAM_ERROR, Stage::Connect, "the server address is not a single LDAP server");
    if (!url->lud_host || !*url->lud_host) Fail(LDAP_PARAM_ERROR, Stage::Connect, "the server address names no host");
    return url;
}

void Connection::Open() {
    UrlHandle url = ParseUri();
    // ldaps:// is connected as plain TCP first and TLS set up at once (see
    // SetUpTls), so that the handshake is bounded by the deadline.
    const std::string connectUri =
        nativeTls_ ? PlainTcpUri(url->lud_host, url->lud_port > 0 ? url->lud_port : LDAPS_PORT) : uri_;
    int rc = ldap_initialize(Out(handle_), connectUri.c_str());
    Check(rc, Stage::Connect);

    SetOption(LDAP_OPT_PROTOCOL_VERSION, &kProtocolVersion);
    SetOption(LDAP_OPT_REFERRALS, LDAP_OPT_OFF);  // bind to exactly the named server
    SetOption(LDAP_OPT_DEREF, &kDereferenceAliases);
    SetOption(LDAP_OPT_SIZELIMIT, &kClientSizeLimit);
    SetOption(LDAP_OPT_RESTART, LDAP_OPT_ON);     // a signal does not end a wait
    LimitIncomingMessages();
    ApplyTimeLimits(Stage::Connect);
    if (ldap_connect(handle_.get()) != LDAP_SUCCESS) FailFromHandle(Stage::Connect);
    CheckTimeLeft(Stage::Connect);  // a connect is not cut into slices: it may have outlasted a cancellation
    if (nativeTls_) SetUpTls();
}

// The connection's socket buffer refuses a message longer than
// kMaxIncomingMessageBytes as soon as its length has been read: libldap then
// reports the server down, with errno ERANGE (see Receive).
void Connection::LimitIncomingMessages() {
    Sockbuf* socketBuffer = nullptr;
    ber_len_t limit = kMaxIncomingMessageBytes;
    if (ldap_get_option(handle_.get(), LDAP_OPT_SOCKBUF, &socketBuffer) != LDAP_OPT_SUCCESS || !socketBuffer ||
        ber_sockbuf_ctrl(socketBuffer, LBER_SB_OPT_SET_MAX_INCOMING, &limit) != 1)
        Fail(LDAP_LOCAL_ERROR, Stage::Connect);
}

void Connection::SetUpTls() {
    ApplyTimeLimits(Stage::Tls);
    const int rc = InstallTls(handle_.get(), *limit_);
    if (rc == LDAP_SUCCESS) return;
    // A handshake that ran out of time, or was cancelled, fails as such,
    // whatever libldap made of it.
    CheckTimeLeft(Stage::Tls);
    // libldap words every failed certificate check alike: find out which one failed.
    UrlHandle url = ParseUri();
    TlsTarget target{url->lud_host, url->lud_port > 0 ? url->lud_port : (nativeTls_ ? LDAPS_PORT : LDAP_PORT),
                     !nativeTls_};
    std::string explanation = ExplainTlsFailure(target, *limit_);
    CheckTimeLeft(Stage::Tls);  // the search may have been cancelled while that ran
    if (explanation.empty()) Check(rc, Stage::Tls);
    Fail(rc, Stage::Tls, {}, {}, explanation);
}

void Connection::StartTls() {
    int messageId = 0;
    ApplyTimeLimits(Stage::Tls);
    Check(ldap_start_tls(handle_.get(), nullptr, nullptr, &messageId), Stage::Tls);
    MessageHandle response = NextMessage(messageId, Stage::Tls);
    CheckResult(response.get(), Stage::Tls);
    SetUpTls();
}

void Connection::Bind(const DirectoryRequest& request) {
    if (request.bindMethod == BindMethod::Kerberos) {
        BindWithKerberos(request);
        return;
    }
    // Explicit credentials only when both are given; otherwise an anonymous
    // bind (empty name, empty password), never an unauthenticated bind with a name.
    bool explicitCredentials = !request.bindDN.empty() && !request.bindPassword.empty();
    anonymous_ = !explicitCredentials;
    berval password{};
    if (explicitCredentials) {
        password.bv_val = const_cast<char*>(request.bindPassword.data());
        password.bv_len = request.bindPassword.size();
    }
    int messageId = 0;
    ApplyTimeLimits(Stage::Bind);
    Check(ldap_sasl_bind(handle_.get(), explicitCredentials ? request.bindDN.c_str() : "", LDAP_SASL_SIMPLE,
                         &password, nullptr, nullptr, &messageId),
          Stage::Bind);
    MessageHandle response = NextMessage(messageId, Stage::Bind);
    bindAnswered_ = true;
    CheckResult(response.get(), Stage::Bind);
}

void Connection::BindWithKerberos(const DirectoryRequest& request) {
    anonymous_ = false;
    const bool overTls = nativeTls_ || request.secureAuthentication;
    SetOption(LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    if (overTls) SetOption(LDAP_OPT_X_SASL_SECPROPS, kNoSecurityLayer);
    ApplyTimeLimits(Stage::Bind);
    // Each step of the exchange answers the server's last message; the first has none.
    MessageHandle response;
    const char* mechanism = nullptr;
    int messageId = 0;
    for (;;) {
        const int rc = ldap_sasl_interactive_bind(handle_.get(), nullptr, kGssapiMechanism, nullptr, nullptr,
                                                  LDAP_SASL_QUIET, AnswerSaslQuestions, nullptr, response.get(),
                                                  &mechanism, &messageId);
        if (rc == LDAP_SUCCESS) break;
        if (rc != LDAP_SASL_BIND_IN_PROGRESS) FailKerberosBind(rc, overTls);
        response = NextMessage(messageId, Stage::Bind);
        bindAnswered_ = true;
    }
    bindAnswered_ = true;
    ber_len_t strength = 0;
    ldap_get_option(handle_.get(), LDAP_OPT_X_SASL_SSF, &strength);
    if (!overTls && strength < kMinimumSecurityStrength)
        kerberos::RaiseKerberosFailure(ExplainWeakSecurityLayer(static_cast<unsigned>(strength), uri_));
}

void Connection::FailKerberosBind(int resultCode, bool overTls) {
    switch (resultCode) {
    // The server could not be reached, or the search's time ran out: not
    // Kerberos's failure, and (before the server answered) a reason to try the next.
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
    case LDAP_TIMEOUT:
    case LDAP_USER_CANCELLED:
        FailWithHandleDetail(resultCode, Stage::Bind);
    default:
        break;
    }
    LdapText diagnostic;
    ldap_get_option(handle_.get(), LDAP_OPT_DIAGNOSTIC_MESSAGE, Out(diagnostic));
    kerberos::FailureContext context;
    context.principal = credentials_ ? credentials_->Principal() : std::string();
    context.keytabFile = credentials_ ? credentials_->KeytabFile() : std::string();
    context.cacheName = credentials_ ? credentials_->CacheName() : std::string();
    UrlHandle url = ParseUri();
    context.servicePrincipal = std::string("ldap/") + url->lud_host;
    bindAnswered_ = true;
    kerberos::RaiseKerberosFailure(
        ExplainKerberosBindFailure(resultCode, diagnostic ? diagnostic.get() : "", overTls, uri_, context));
}

int Connection::StartSearch(const std::string& base, int scope, const std::string& filter, char** attributes,
                            ldapcontrol** serverControls, Stage stage) {
    CheckTimeLeft(stage);
    int serverLimit = limit_->ServerTimeLimit();
    SetOption(LDAP_OPT_TIMELIMIT, &serverLimit);
    int messageId = 0;
    Check(ldap_search_ext(handle_.get(), base.c_str(), scope, filter.empty() ? nullptr : filter.c_str(), attributes,
                          0, serverControls, nullptr, nullptr, kClientSizeLimit, &messageId),
          stage);
    return messageId;
}

MessageHandle Connection::NextMessage(int messageId, Stage stage) { return Receive(messageId, LDAP_MSG_ONE, stage); }

// Waits slice by slice (see Deadline::NextWait); a message that comes in
// parts across slices is kept by libldap until it is whole.
MessageHandle Connection::Receive(int messageId, int all, Stage stage) {
    MessageHandle message;
    for (;;) {
        if (limit_->Passed() || limit_->Cancelled()) {
            Abandon(messageId);
            CheckTimeLeft(stage);
        }
        timeval wait = limit_->NextWait();
        errno = 0;
        int type = ldap_result(handle_.get(), messageId, all, wait.tv_sec < 0 ? nullptr : &wait, Out(message));
        if (type > 0) return message;
        if (type < 0) {
            // The socket buffer's refusal of a message past the limit (see LimitIncomingMessages).
            const bool tooLarge = errno == ERANGE;
            int resultCode = LDAP_OTHER;
            ldap_get_option(handle_.get(), LDAP_OPT_RESULT_CODE, &resultCode);
            if (tooLarge && resultCode == LDAP_SERVER_DOWN) breakage_ = Breakage::MessageTooLarge;
            // After the bind, whatever the code, the answer under way cannot be read to its end.
            else if (bindAnswered_ && (stage == Stage::Schema || stage == Stage::Search))
                breakage_ = Breakage::ConnectionLost;
            FailWithHandleDetail(resultCode, stage);
        }
    }
}

ControlsHandle Connection::CheckResult(ldapmsg* result, Stage stage) {
    int resultCode = LDAP_SUCCESS;
    LdapText matchedDN;
    LdapText diagnostic;
    ControlsHandle controls;
    int rc = ldap_parse_result(handle_.get(), result, &resultCode, Out(matchedDN), Out(diagnostic), nullptr,
                               Out(controls), 0);
    Check(rc, stage);
    if (resultCode != LDAP_SUCCESS)
        Fail(resultCode, stage, diagnostic ? diagnostic.get() : "", matchedDN ? matchedDN.get() : "");
    return controls;
}

std::vector<std::string> Connection::ReadAttribute(const std::string& dn, const char* attribute, Stage stage) {
    char* attributes[] = {const_cast<char*>(attribute), nullptr};
    int messageId = StartSearch(dn, LDAP_SCOPE_BASE, "(objectClass=*)", attributes, nullptr, stage);
    std::vector<std::string> values;
    for (;;) {
        MessageHandle message = NextMessage(messageId, stage);
        int type = ldap_msgtype(message.get());
        if (type == LDAP_RES_SEARCH_RESULT) {
            CheckResult(message.get(), stage);
            return values;
        }
        if (type != LDAP_RES_SEARCH_ENTRY) continue;  // references are not followed
        ValuesHandle found(ldap_get_values_len(handle_.get(), message.get(), attribute));
        for (berval** value = found.get(); value && *value; ++value)
            values.emplace_back((*value)->bv_val, (*value)->bv_len);
    }
}

void Connection::CheckTimeLeft(Stage stage) const {
    if (limit_->Cancelled()) Fail(LDAP_USER_CANCELLED, stage);
    if (limit_->Passed()) Fail(LDAP_TIMEOUT, stage);
}

void Connection::Abandon(int messageId) noexcept { ldap_abandon_ext(handle_.get(), messageId, nullptr, nullptr); }

void Connection::Fail(int resultCode, Stage stage, const std::string& diagnostic, const std::string& matchedDN,
                      const std::string& explanation) const {
    Breakage breakage = breakage_;
    // A request that cannot be sent any more after the bind: the connection has gone.
    const bool afterBind = bindAnswered_ && (stage == Stage::Schema || stage == Stage::Search);
    if (breakage == Breakage::None && afterBind && resultCode == LDAP_SERVER_DOWN) breakage = Breakage::ConnectionLost;
    throw FailureOf({resultCode, stage, uri_, diagnostic, matchedDN, explanation, limit_->Seconds(), anonymous_,
                     breakage, kMaxIncomingMessageBytes});
}

void Connection::Check(int resultCode, Stage stage) const {
    if (resultCode != LDAP_SUCCESS) FailWithHandleDetail(resultCode, stage);
}

void Connection::FailFromHandle(Stage stage) const {
    int resultCode = LDAP_OTHER;
    if (handle_) ldap_get_option(handle_.get(), LDAP_OPT_RESULT_CODE, &resultCode);
    FailWithHandleDetail(resultCode, stage);
}

// libldap records a failing call's code on the handle together with its
// diagnostic message; a message recorded under another code belongs to an
// earlier call and is left out.
void Connection::FailWithHandleDetail(int resultCode, Stage stage) const {
    int recorded = LDAP_SUCCESS;
    LdapText diagnostic;
    LdapText matchedDN;
    if (handle_ && ldap_get_option(handle_.get(), LDAP_OPT_RESULT_CODE, &recorded) == LDAP_OPT_SUCCESS &&
        recorded == resultCode) {
        ldap_get_option(handle_.get(), LDAP_OPT_DIAGNOSTIC_MESSAGE, Out(diagnostic));
        ldap_get_option(handle_.get(), LDAP_OPT_MATCHED_DN, Out(matchedDN));
    }
    Fail(resultCode, stage, diagnostic ? diagnostic.get() : "", matchedDN ? matchedDN.get() : "");
}

}  // namespace corv::openldap
