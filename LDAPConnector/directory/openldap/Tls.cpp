/*
 * Bounds ldap_install_tls by a deadline. For the length of the call, InstallTls pushes
 * HandshakeLimit as a provider-level Sockbuf layer. Its read and write hooks wait for the socket
 * through WaitForSocket instead of handing back EAGAIN. The guard's destructor removes the layer,
 * so later traffic bypasses it.
 */
#include "directory/openldap/Tls.h"

#include <ldap.h>

#include <cerrno>

namespace corv::openldap {
namespace {

// The layer under TLS while a handshake runs (see Tls.h).
class HandshakeLimit {
public:
    HandshakeLimit(LDAP* handle, const Deadline& deadline) : deadline_(deadline) {
        // If the socket buffer or descriptor cannot be fetched, no layer is added and the
        // handshake runs without the limit.
        if (ldap_get_option(handle, LDAP_OPT_SOCKBUF, &socketBuffer_) != LDAP_OPT_SUCCESS ||
            ldap_get_option(handle, LDAP_OPT_DESC, &socket_) != LDAP_OPT_SUCCESS)
            return;
        // `this` reaches Setup, which keeps it in sbiod_pvt for the static hooks. armed_ records
        // whether the destructor must remove the layer.
        armed_ = ber_sockbuf_add_io(socketBuffer_, &kLayer, LBER_SBIOD_LEVEL_PROVIDER, this) == 0;
    }
    ~HandshakeLimit() {
        if (armed_) ber_sockbuf_remove_io(socketBuffer_, &kLayer, LBER_SBIOD_LEVEL_PROVIDER);
    }
    HandshakeLimit(const HandshakeLimit&) = delete;
    HandshakeLimit& operator=(const HandshakeLimit&) = delete;

private:
    // A transfer that would block waits for the socket and is tried again.
    // Out of time: fails as a time-out. A failed wait keeps poll's errno, so
    // it is not mistaken for a time-out.
    template <class Transfer>
    static ber_slen_t Within(Sockbuf_IO_Desc* layer, short events, Transfer transfer) {
        const auto* self = static_cast<const HandshakeLimit*>(layer->sbiod_pvt);
        for (;;) {
            ber_slen_t count = transfer();
            // A byte count, or any error other than would-block, goes back to TLS unchanged.
            if (count >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return count;
            switch (WaitForSocket(self->socket_, events, self->deadline_)) {
            case SocketWait::Ready: continue;
            case SocketWait::TimeUp: errno = ETIMEDOUT; return -1;
            case SocketWait::Failed: return -1;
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

    // The hooks follow Sockbuf_IO's order: setup, remove, control, read, write, close. Remove and
    // close do nothing because the layer holds no resources.
    static inline Sockbuf_IO kLayer{Setup, Nothing, Control, Read, Write, Nothing};

    const Deadline& deadline_;
    Sockbuf* socketBuffer_ = nullptr;
    int socket_ = -1;
    bool armed_ = false;
};

}  // namespace

int InstallTls(LDAP* handle, const Deadline& deadline) {
    HandshakeLimit limit(handle, deadline);
    return ldap_install_tls(handle);
}

SocketWait WaitForSocket(int socket, short events, const Deadline& deadline, PollFunction poll) {
    for (;;) {
        // This is checked before every poll, including after EINTR, so a cancellation is noticed
        // between slices.
        if (deadline.Passed() || deadline.Cancelled()) return SocketWait::TimeUp;
        pollfd watched{socket, events, 0};
        // Each poll waits at most one slice. A return of 0 loops back to the deadline check.
        const int ready = poll(&watched, 1, PollMilliseconds(deadline.NextWait()));
        if (ready > 0) return SocketWait::Ready;
        if (ready < 0 && errno != EINTR) return SocketWait::Failed;
    }
}

}  // namespace corv::openldap
