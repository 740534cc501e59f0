#pragma once
// TLS on an open connection, bounded by the search's deadline.
//
// libldap 2.5 makes the socket non-blocking for the TLS handshake and then
// retries the handshake for as long as the socket says "try again", with no
// time limit and no wait in between. InstallTls puts a layer under TLS for
// the handshake: when the socket has nothing to give (or take), it waits for
// it within the time left, and when that runs out, or the search is
// cancelled, the handshake fails with a time-out instead of spinning for
// ever. (Without a time limit it still waits instead of spinning.)

#include "directory/openldap/Deadline.h"

#include <poll.h>

struct ldap;

namespace corv::openldap {

// ldap_install_tls on `handle`'s open connection, within `deadline`;
// libldap's result code.
int InstallTls(ldap* handle, const Deadline& deadline);

// How a wait for a socket ended.
enum class SocketWait {
    Ready,   // the socket is ready for the events asked for
    TimeUp,  // the deadline passed, or the search was cancelled
    Failed,  // poll() failed; errno tells why
};

using PollFunction = int (*)(pollfd*, nfds_t, int);

// Waits, slice by slice (Deadline::NextWait), until `socket` is ready for
// `events`. `poll` is replaceable for tests.
SocketWait WaitForSocket(int socket, short events, const Deadline& deadline, PollFunction poll = ::poll);

}  // namespace corv::openldap
