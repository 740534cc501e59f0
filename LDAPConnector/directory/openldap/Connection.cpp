#include "directory/openldap/Connection.h"

#include "directory/openldap/Failures.h"
#include "directory/openldap/TlsDiagnosis.h"
#include "host/Error.h"

#include <ldap.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <poll.h>
#include <string>
#include <string_view>

namespace corv::openldap {
namespace {

using namespace std::chrono;

constexpr int kProtocolVersion = LDAP_VERSION3;
constexpr int kDereferenceAliases = LDAP_DEREF_NEVER;   // ldap.conf's DEREF must not change results
constexpr int kClientSizeLimit = LDAP_NO_LIMIT;          // the server's limits apply; paging passes them
constexpr timeval kNoTimeLimit{-1, 0};                   // libldap's "wait for ever"
// The longest single wait of a search that may be cancelled: how late a
// cancellation may be noticed.
constexpr milliseconds kCancellationSlice{100};

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Active Directory's diagnostic for an operation on a connection that has not
// authenticated ("00002020: Operation unavailable without authentication"),
// and OpenLDAP's words for the same refusal ("require authc").
constexpr std::string_view kAdUnauthenticated = "00002020";
constexpr std::string_view kOpenLdapUnauthenticated = "authentication required";

// Added to a bind refused for want of encryption (8, 13): what the administrator can do about it.
constexpr const char* kEncryptionAdvice =
    "The server accepts this bind only over an encrypted connection: use an ldaps:// address (or StartTLS).";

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

// libldap 2.5 makes the socket non-blocking for the TLS handshake and then
// retries the handshake for as long as the socket says "try again", with no
// time limit and no wait in between. While a handshake runs, this layer sits
// under TLS: when the socket has nothing to give (or take), it waits for it
// within the time left, and when that runs out it fails with a time-out, so
// the handshake ends instead of spinning for ever. (Without a time limit it
// still waits instead of spinning.)
class HandshakeLimit {
public:
    HandshakeLimit(LDAP* handle, const Deadline& deadline) : deadline_(deadline) {
        if (ldap_get_option(handle, LDAP_OPT_SOCKBUF, &socketBuffer_) != LDAP_OPT_SUCCESS ||
            ldap_get_option(handle, LDAP_OPT_DESC, &socket_) != LDAP_OPT_SUCCESS)
            return;
        armed_ = ber_sockbuf_add_io(socketBuffer_, &kLayer, LBER_SBIOD_LEVEL_PROVIDER, this) == 0;
    }
    ~HandshakeLimit() {
        if (armed_) ber_sockbuf_remove_io(socketBuffer_, &kLayer, LBER_SBIOD_LEVEL_PROVIDER);
    }
    HandshakeLimit(const HandshakeLimit&) = delete;
    HandshakeLimit& operator=(const HandshakeLimit&) = delete;

private:
    // Waits until the socket is ready for `events`; false when the time is
    // up or the search was cancelled.
    bool WaitFor(short events) const {
        for (;;) {
            if (deadline_.Passed() || deadline_.Cancelled()) return false;
            timeval wait = deadline_.NextWait();
            int milliseconds = wait.tv_sec < 0 ? -1 : static_cast<int>(wait.tv_sec * 1000 + (wait.tv_usec + 999) / 1000);
            pollfd watched{socket_, events, 0};
            int ready = poll(&watched, 1, milliseconds);
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    template <class Transfer>
    static ber_slen_t Within(Sockbuf_IO_Desc* layer, short events, Transfer transfer) {
        const auto* self = static_cast<const HandshakeLimit*>(layer->sbiod_pvt);
        for (;;) {
            ber_slen_t count = transfer();
            if (count >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return count;
            if (!self->WaitFor(events)) {
                errno = ETIMEDOUT;
                return -1;
            }
        }
    }
    static ber_slen_t Read(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length) {
        return Within(layer, POLLIN, [&] { return LBER_SBIOD_READ_NEXT(layer, buffer, length); });
    }
    static ber_slen_t Write(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length) {
        return Within(layer, POLLOUT, [&] { return LBER_SBIOD_WRITE_NEXT(layer, buffer, length); });
    }
    static int Setup(Sockbuf_IO_Desc* layer, void* self) {
        layer->sbiod_pvt = self;
        return 0;
    }
    static int Control(Sockbuf_IO_Desc* layer, int option, void* argument) {
        return LBER_SBIOD_CTRL_NEXT(layer, option, argument);
    }
    static int Nothing(Sockbuf_IO_Desc*) { return 0; }

    static inline Sockbuf_IO kLayer{Setup, Nothing, Control, Read, Write, Nothing};

    const Deadline& deadline_;
    Sockbuf* socketBuffer_ = nullptr;
    int socket_ = -1;
    bool armed_ = false;
};

// ldaps:// is connected as plain TCP first and TLS installed at once (see
// InstallTls), so that the handshake runs under HandshakeLimit.
std::string PlainTcpUri(const LDAPURLDesc& url) {
    std::string host = url.lud_host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "ldap://" + host + ":" + std::to_string(url.lud_port > 0 ? url.lud_port : LDAPS_PORT);
}

}  // namespace

// ------------------------------------------------------------------ Deadline

Deadline::Deadline(std::int32_t seconds, std::shared_ptr<const Cancellation> cancellation)
    : seconds_(seconds),
      end_(steady_clock::now() + std::chrono::seconds(seconds)),
      cancellation_(std::move(cancellation)) {}

Deadline Deadline::Within(std::int32_t seconds) const {
    auto end = steady_clock::now() + std::chrono::seconds(seconds);
    if (!Unlimited() && end_ <= end) return *this;
    return Deadline(seconds, end, cancellation_);
}

bool Deadline::Passed() const { return !Unlimited() && steady_clock::now() >= end_; }

timeval Deadline::Remaining() const {
    if (Unlimited()) return kNoTimeLimit;
    auto left = std::max(duration_cast<microseconds>(end_ - steady_clock::now()), microseconds(1000));
    return timeval{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
}

timeval Deadline::NextWait() const {
    if (!cancellation_) return Remaining();
    const timeval slice{0, static_cast<suseconds_t>(duration_cast<microseconds>(kCancellationSlice).count())};
    if (Unlimited()) return slice;
    const timeval left = Remaining();
    return timercmp(&left, &slice, <) ? left : slice;
}

int Deadline::ServerTimeLimit() const {
    if (Unlimited()) return 0;
    auto left = duration_cast<milliseconds>(end_ - steady_clock::now()).count();
    return static_cast<int>(std::max<long long>(1, (left + 999) / 1000));
}

// ------------------------------------------------------------------ address

std::string ServerUri(const std::string& address) {
    if (StartsWithNoCase(address, "ldap://") || StartsWithNoCase(address, "ldaps://")) return address;
    return "ldap://" + address;
}

std::vector<std::string> ServerAddresses(const std::string& setting) {
    constexpr std::string_view kBlanks = " \t\r\n";
    std::vector<std::string> addresses;
    for (std::size_t start = setting.find_first_not_of(kBlanks); start != std::string::npos;) {
        std::size_t end = std::min(setting.find_first_of(kBlanks, start), setting.size());
        addresses.push_back(setting.substr(start, end - start));
        start = setting.find_first_not_of(kBlanks, end);
    }
    if (addresses.empty()) addresses.emplace_back();
    return addresses;
}

// ------------------------------------------------------------------ Connection

Connection::Connection(const DirectoryRequest& request, const Deadline& deadline)
    : deadline_(deadline), limit_(&deadline) {
    const std::vector<std::string> addresses = ServerAddresses(request.serverAddress);
    // A mistyped address is a mistake in the setting, whichever server answers.
    for (const std::string& address : addresses) {
        uri_ = ServerUri(address);
        ParseUri();
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const bool last = i + 1 == addresses.size();
        const Deadline share = last ? deadline_ : deadline_.Within(kNetworkTimeoutSeconds);
        limit_ = &share;
        try {
            Reach(addresses[i], request);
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

void Connection::Reach(const std::string& address, const DirectoryRequest& request) {
    uri_ = ServerUri(address);
    nativeTls_ = StartsWithNoCase(uri_, "ldaps://");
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
    int rc = ldap_initialize(Out(handle_), (nativeTls_ ? PlainTcpUri(*url) : uri_).c_str());
    Check(rc, Stage::Connect);

    SetOption(LDAP_OPT_PROTOCOL_VERSION, &kProtocolVersion);
    SetOption(LDAP_OPT_REFERRALS, LDAP_OPT_OFF);  // bind to exactly the named server
    SetOption(LDAP_OPT_DEREF, &kDereferenceAliases);
    SetOption(LDAP_OPT_SIZELIMIT, &kClientSizeLimit);
    SetOption(LDAP_OPT_RESTART, LDAP_OPT_ON);     // a signal does not end a wait
    ApplyTimeLimits(Stage::Connect);
    if (ldap_connect(handle_.get()) != LDAP_SUCCESS) FailFromHandle(Stage::Connect);
    CheckTimeLeft(Stage::Connect);  // a connect is not cut into slices: it may have outlasted a cancellation
    if (nativeTls_) InstallTls();
}

void Connection::InstallTls() {
    ApplyTimeLimits(Stage::Tls);
    int rc = LDAP_SUCCESS;
    {
        HandshakeLimit limit(handle_.get(), *limit_);
        rc = ldap_install_tls(handle_.get());
    }
    if (rc == LDAP_SUCCESS) return;
    // A handshake that ran out of time, or was cancelled, fails as such,
    // whatever libldap made of it.
    CheckTimeLeft(Stage::Tls);
    // libldap words every failed certificate check alike: find out which one failed.
    UrlHandle url = ParseUri();
    TlsTarget target{url->lud_host, url->lud_port > 0 ? url->lud_port : (nativeTls_ ? LDAPS_PORT : LDAP_PORT),
                     !nativeTls_};
    std::string explanation = ExplainTlsFailure(target, *limit_);
    if (explanation.empty()) Check(rc, Stage::Tls);
    Fail(rc, Stage::Tls, {}, {}, explanation);
}

void Connection::StartTls() {
    int messageId = 0;
    ApplyTimeLimits(Stage::Tls);
    Check(ldap_start_tls(handle_.get(), nullptr, nullptr, &messageId), Stage::Tls);
    MessageHandle response = NextMessage(messageId, Stage::Tls);
    CheckResult(response.get(), Stage::Tls);
    InstallTls();
}

void Connection::Bind(const DirectoryRequest& request) {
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

MessageHandle Connection::AllMessages(int messageId, Stage stage) { return Receive(messageId, LDAP_MSG_ALL, stage); }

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
        int type = ldap_result(handle_.get(), messageId, all, wait.tv_sec < 0 ? nullptr : &wait, Out(message));
        if (type > 0) return message;
        if (type < 0) FailFromHandle(stage);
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
    // The description names the operation and the server; the bind password
    // is never part of it.
    std::string description = StageText(stage) + uri_ + " failed: " + ldap_err2string(resultCode) + " (" +
                              std::to_string(resultCode) + ")";
    if (resultCode == LDAP_TIMEOUT)
        description += " after the time limit of " + std::to_string(limit_->Seconds()) + " seconds";
    if (!matchedDN.empty()) description += ". Matched DN: " + matchedDN;
    if (!explanation.empty()) {
        description += ". " + explanation;
    } else if (!diagnostic.empty()) {
        description += ". Additional information: " + diagnostic;
    }
    if (stage == Stage::Bind &&
        (resultCode == LDAP_STRONG_AUTH_REQUIRED || resultCode == LDAP_CONFIDENTIALITY_REQUIRED)) {
        while (!description.empty() && std::isspace(static_cast<unsigned char>(description.back())))
            description.pop_back();
        description += description.ends_with('.') ? " " : ". ";
        description += kEncryptionAdvice;
    }
    throw Error(FailureNumber(resultCode, stage, diagnostic, anonymous_), openldap_failure::kSource, description);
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
