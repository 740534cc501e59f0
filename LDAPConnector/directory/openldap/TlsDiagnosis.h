#pragma once
// Why TLS could not be set up with a server, in words an administrator acts on.
//
// libldap reports every failed check of a server's certificate alike
// ("Connect error (-11)", with "(unknown error code)" as its diagnostic). So
// after such a failure this looks for itself: a new connection to the same
// server (StartTLS first on ldap://) and a TLS handshake that trusts the same
// certificate authorities as libldap (TLS_CACERT / TLS_CACERTDIR of ldap.conf,
// or LDAPTLS_CACERT / LDAPTLS_CACERTDIR). The handshake is broken off as soon
// as the server has presented its certificate, so no data is ever sent over
// it. The certificate then gets libldap's checks, each failed one named:
//
//   - its issuer is not a trusted certificate authority (and where trust is set);
//   - it has expired, or is not valid yet (with the date);
//   - the name asked for is not in it (and the names it holds);
//   - any other verification failure, in GnuTLS's words;
//   - no certificate came at all: the handshake itself failed (and why).
//
// The connection that failed stays failed: this only explains it.

#include "directory/openldap/Deadline.h"

#include <string>

namespace corv::openldap {

struct TlsTarget {
    std::string host;    // as the address gives it: the name the certificate must hold
    int port = 0;
    bool startTls = false;  // ldap://: StartTLS before the handshake
};

// Sentences naming the checks that fail, each ending with "."; empty when
// nothing could be found out within the deadline, or nothing is wrong now.
std::string ExplainTlsFailure(const TlsTarget& target, const Deadline& deadline);

}  // namespace corv::openldap
