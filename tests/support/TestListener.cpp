/*
 * A single background thread owns every accepted socket and runs a poll loop whose timeout is
 * kTick. The constructor binds a loopback port and starts the thread; the destructor wakes it
 * through a pipe and joins it. Bytes from each readable connection are buffered, and
 * HandleRequests cuts off complete BER messages and counts them into atomics that the test thread
 * reads. Only Dribble answers: bind replies and endless search entries queue in pending and leave
 * one byte per tick. The HangUp modes mark a connection when it is accepted and close it when its
 * first data comes.
 */
#include "TestListener.h"

#include "Ber.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace corv::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(20);  // Dribble sends one byte per tick

struct Connection {
    int socket = -1;
    bool hangUp = false;  // closed when its first bytes come
    std::string received;
    std::string pending;                      // bytes still to dribble out
    std::optional<std::int64_t> streamingTo;  // message id of a search being answered for ever
};

std::string BindSuccess(std::int64_t id) { return ber::Message(id, ber::Result(ber::kBindResponse, 0)); }

std::string SearchEntry(std::int64_t id) { return ber::Message(id, ber::Entry("cn=x", {})); }

struct RequestCounts {
    int all = 0;
    int abandons = 0;
};

// Takes every complete request off `connection.received` and decides the
// answer (none when silent); counts what came.
RequestCounts HandleRequests(Connection& connection, bool answer) {
    RequestCounts counts;
    // Loops while a whole message is buffered; a partial one waits for the next read. The id is
    // the first element inside the envelope, and the byte after it is the tag of the protocol
    // operation. A message without an integer id is still counted, but with operation 0, so it is
    // never answered.
    while (const auto message = ber::Read(connection.received, 0)) {
        std::int64_t id = 0;
        std::uint8_t operation = 0;
        if (const auto idElement = ber::Read(connection.received, message->contentAt);
            idElement && idElement->tag == ber::kInteger) {
            id = ber::IntegerValue(connection.received, *idElement);
            if (idElement->end() < message->end())
                operation = static_cast<std::uint8_t>(connection.received[idElement->end()]);
        }
        ++counts.all;
        if (operation == ber::kAbandonRequest) ++counts.abandons;
        if (answer && operation == ber::kBindRequest) {
            connection.pending += BindSuccess(id);
        } else if (answer && operation == ber::kSearchRequest) {
            // A search only records its id, and Serve turns it into entries. A later search on the
            // same connection replaces the id.
            connection.streamingTo = id;
        }
        // Dropping the consumed bytes keeps offset 0 at the start of the next message.
        connection.received.erase(0, message->end());
    }
    return counts;
}

}  // namespace

TestListener::TestListener(Behaviour behaviour) : behaviour_(behaviour) {
    listenSocket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose the port. If any step fails, the listen socket is closed
    // before throwing.
    if (listenSocket_ < 0 || bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenSocket_, 16) != 0 ||
        getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(wakePipe_) != 0) {
        if (listenSocket_ >= 0) close(listenSocket_);
        throw std::runtime_error("test listener: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, so Serve sees the port, the socket and the pipe already set.
    thread_ = std::thread([this] { Serve(); });
}

TestListener::~TestListener() {
    char stop = 1;
    // One byte on the pipe wakes poll with watched[0] ready and ends the loop. The join comes
    // before the closes, so the thread never polls a closed descriptor.
    [[maybe_unused]] auto written = write(wakePipe_[1], &stop, 1);
    thread_.join();
    close(listenSocket_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
}

void TestListener::Serve() {
    std::vector<Connection> connections;
    auto nextTick = Clock::now();
    for (;;) {
        // watched is rebuilt on every pass. Entry i+2 matches connections[i], because closed
        // connections are removed and new ones appended only after the read loop.
        std::vector<pollfd> watched{{wakePipe_[0], POLLIN, 0}, {listenSocket_, POLLIN, 0}};
        for (const auto& connection : connections) watched.push_back({connection.socket, POLLIN, 0});
        poll(watched.data(), watched.size(), static_cast<int>(kTick.count()));
        if (watched[0].revents) break;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (!(watched[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::uint8_t buffer[4096];
            ssize_t count = read(connections[i].socket, buffer, sizeof buffer);
            // End of stream, a read error, or the first data on a HangUp connection each close it.
            // Only a zero-byte read counts as closed by the client. The socket is set to -1 and
            // removed later, so indexes stay aligned.
            if (count <= 0 || connections[i].hangUp) {
                if (count == 0) ++closedByClient_;
                close(connections[i].socket);
                connections[i].socket = -1;
                continue;
            }
            connections[i].received.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
            const RequestCounts counts = HandleRequests(connections[i], behaviour_ == Behaviour::Dribble);
            requests_ += counts.all;
            abandons_ += counts.abandons;
        }
        std::erase_if(connections, [](const Connection& c) { return c.socket < 0; });
        if (watched[1].revents & POLLIN) {
            int accepted = accept(listenSocket_, nullptr, nullptr);
            if (accepted >= 0) {
                // In HangUpThenSilent, only the connection accepted while accepted_ is 0 hangs up;
                // later ones behave as Silent.
                const bool hangUp = behaviour_ == Behaviour::HangUp ||
                                    (behaviour_ == Behaviour::HangUpThenSilent && accepted_ == 0);
                ++accepted_;
                connections.push_back({accepted, hangUp, {}, {}, std::nullopt});
            }
        }
        // Sending happens at most once per tick, one byte per connection. When a streamed search
        // has emptied pending, a fresh entry is queued, so the output never ends. MSG_NOSIGNAL
        // avoids SIGPIPE from a closed peer, and a failed send keeps the byte for the next tick.
        if (behaviour_ != Behaviour::Dribble || Clock::now() < nextTick) continue;
        nextTick = Clock::now() + kTick;
        for (auto& connection : connections) {
            if (connection.pending.empty() && connection.streamingTo)
                connection.pending = SearchEntry(*connection.streamingTo);
            if (connection.pending.empty()) continue;
            if (send(connection.socket, connection.pending.data(), 1, MSG_NOSIGNAL) == 1)
                connection.pending.erase(0, 1);
        }
    }
    for (const auto& connection : connections) close(connection.socket);
}

}  // namespace corv::test
