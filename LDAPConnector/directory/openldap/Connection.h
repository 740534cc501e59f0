#pragma once
// One libldap connection for one search: opened to exactly the named server
// (the first of a list that answers), with every option that could change a
// result set explicitly (so ldap.conf cannot), TLS when asked (never a
// fall-back to clear text), and a simple or anonymous bind. Every wait is
// bounded by the search's one Deadline.

#include "directory/DirectoryClient.h"
#include "directory/openldap/Deadline.h"
#include "directory/openldap/Failures.h"
#include "directory/openldap/Handles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corv::kerberos {
class ClientCredentials;
}

namespace corv::openldap {

// How long each server of a list but the last gets to answer, from the
// connect through TLS to the bind's answer, before the next one is tried.
// A server that drops every packet costs this much of the search's Timeout;
// the last server of the list gets all the time that is left.
inline constexpr std::int32_t kNetworkTimeoutSeconds = 5;

// The largest message the client accepts from a server (libldap's
// LBER_SB_OPT_SET_MAX_INCOMING): one entry, or one range of an attribute's
// values, with everything in it. No person entry comes near it; a larger
// message ends the search with openldap_failure::TooLarge before its body is read.
inline constexpr std::size_t kMaxIncomingMessageBytes = std::size_t{64} << 20;  // 64 MiB

// The most one search may hold (SearchMemory.h): the result list being built
// plus the entry in hand, ranged values included. A search of 100,000
// people makes a result list of about 208 MB, well below it; past it the
// search ends with openldap_failure::TooLarge and nothing is listed.
inline constexpr std::size_t kSearchMemoryCeilingBytes = std::size_t{1} << 30;  // 1 GiB

class Connection {
public:
    // Connects, sets TLS up (when request.secureAuthentication) and binds,
    // to the first server of request.serverAddress that answers. The next
    // server is tried only when one cannot be reached: the connect fails or
    // times out, TLS cannot be set up, or the connection ends or times out
    // before the bind is answered; never after a refusal. Each server but
    // the last gets kNetworkTimeoutSeconds of the deadline. When none
    // answers, the last one's failure is raised, and with several servers
    // its description names the setting as written. Every address is
    // checked before the first is tried; an address of the DNS form
    // (DnsDiscovery.h) stands for the servers DNS lists. A Kerberos bind
    // (KerberosBind.h) gets its credentials before any server is tried, and
    // its failures are never tried on the next server.
    Connection(const DirectoryRequest& request, const Deadline& deadline);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ldap* Handle() const { return handle_.get(); }
    const std::string& Uri() const { return uri_; }

    // Sends a search; returns its message id. `attributes` ends with nullptr.
    int StartSearch(const std::string& base, int scope, const std::string& filter, char** attributes,
                    ldapcontrol** serverControls, Stage stage);
    // The next message of an operation. When the deadline passes or the
    // search is cancelled first, the operation is abandoned and the
    // time-limit or cancellation failure raised.
    MessageHandle NextMessage(int messageId, Stage stage);
    // Raises the failure that a final result reports; on success hands back
    // the result's response controls (may be empty).
    ControlsHandle CheckResult(ldapmsg* result, Stage stage);
    // The values of one attribute of the entry at `dn` (a base search).
    std::vector<std::string> ReadAttribute(const std::string& dn, const char* attribute, Stage stage);
    // Best effort: a connection that has gone cannot abandon, and need not.
    void Abandon(int messageId) noexcept;

    // The one check of a libldap result code: nothing on LDAP_SUCCESS; any
    // other code raises the failure for `stage`, with the diagnostic message
    // and matched DN that libldap keeps on the handle for it.
    void Check(int resultCode, Stage stage) const;
    // Raises the failure of a result code with this server (FailureOf in
    // Failures.h). `explanation`, when given, takes the diagnostic's place:
    // sentences of this client's own that say what went wrong (see TlsDiagnosis.h).
    [[noreturn]] void Fail(int resultCode, Stage stage, const std::string& diagnostic = {},
                           const std::string& matchedDN = {}, const std::string& explanation = {}) const;

private:
    // The servers of the setting, each as a URI, checked: the DNS form
    // replaced by the servers DNS lists, no IP address for Kerberos.
    std::vector<std::string> ServerList(const DirectoryRequest& request);
    // Connect, TLS, bind with one server.
    void ConnectAndBind(const std::string& address, const DirectoryRequest& request);
    UrlHandle ParseUri() const;  // uri_, when it names exactly one server
    void Open();
    void StartTls();
    void SetUpTls();  // the TLS handshake on the open connection, bounded by the deadline
    void Bind(const DirectoryRequest& request);
    void BindWithKerberos(const DirectoryRequest& request);
    [[noreturn]] void FailKerberosBind(int resultCode, bool overTls);
    void ApplyTimeLimits(Stage stage);
    // Raises the cancellation or time-limit failure when the search may not go on.
    void CheckTimeLeft(Stage stage) const;
    void SetOption(int option, const void* value);
    void LimitIncomingMessages();
    MessageHandle Receive(int messageId, int all, Stage stage);
    // For the calls whose return value is no result code (ldap_connect's -1,
    // ldap_result's -1): checks the code that libldap left on the handle.
    [[noreturn]] void FailFromHandle(Stage stage) const;
    [[noreturn]] void FailWithHandleDetail(int resultCode, Stage stage) const;

    const Deadline& deadline_;  // the search's
    const Deadline* limit_;     // what bounds the waits now: the search's, or one server's share of it
    std::string uri_;
    bool nativeTls_ = false;  // ldaps://
    bool anonymous_ = false;  // the bind had no credentials
    bool bindAnswered_ = false;  // the server answered the bind: no other server is tried
    const kerberos::ClientCredentials* credentials_ = nullptr;  // a Kerberos bind's, while the constructor binds
    Breakage breakage_ = Breakage::None;  // how the connection broke while a message was awaited
    ConnectionHandle handle_;
};

}  // namespace corv::openldap
