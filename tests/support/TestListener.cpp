#include "TestListener.h"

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

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(20);  // Dribble sends one byte per tick
constexpr std::uint8_t kBindRequest = 0x60;
constexpr std::uint8_t kSearchRequest = 0x63;
constexpr std::uint8_t kAbandonRequest = 0x50;

struct Connection {
    int socket = -1;
    bool hangUp = false;  // closed when its first bytes come
    Bytes received;
    Bytes pending;                     // bytes still to dribble out
    std::optional<std::int64_t> streamingTo;  // message id of a search being answered for ever
};

// BER: tag, then a definite length (short or long form).
struct Header {
    std::uint8_t tag;
    std::size_t length;
    std::size_t size;  // of tag and length octets
};

std::optional<Header> ReadHeader(const Bytes& bytes, std::size_t at) {
    if (at + 2 > bytes.size()) return std::nullopt;
    Header header{bytes[at], bytes[at + 1], 2};
    if (header.length & 0x80) {
        std::size_t octets = header.length & 0x7F;
        if (at + 2 + octets > bytes.size()) return std::nullopt;
        header.length = 0;
        for (std::size_t i = 0; i < octets; ++i) header.length = (header.length << 8) | bytes[at + 2 + i];
        header.size += octets;
    }
    return header;
}

Bytes Tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    if (content.size() < 0x80) {
        out.push_back(static_cast<std::uint8_t>(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(content.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Integer(std::int64_t value) {
    Bytes content;
    do {
        content.insert(content.begin(), static_cast<std::uint8_t>(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    if (content.front() & 0x80) content.insert(content.begin(), 0);
    return Tlv(0x02, content);
}

Bytes Message(std::int64_t id, const Bytes& operation) {
    Bytes content = Integer(id);
    content.insert(content.end(), operation.begin(), operation.end());
    return Tlv(0x30, content);
}

Bytes BindSuccess(std::int64_t id) {
    return Message(id, Tlv(0x61, {0x0A, 0x01, 0x00, 0x04, 0x00, 0x04, 0x00}));
}

Bytes SearchEntry(std::int64_t id) {
    Bytes dn = Tlv(0x04, {'c', 'n', '=', 'x'});
    Bytes attributes = Tlv(0x30, {});
    dn.insert(dn.end(), attributes.begin(), attributes.end());
    return Message(id, Tlv(0x64, dn));
}

struct RequestCounts {
    int all = 0;
    int abandons = 0;
};

// Takes every complete request off `connection.received` and decides the
// answer (none when silent); counts what came.
RequestCounts HandleRequests(Connection& connection, bool answer) {
    RequestCounts counts;
    for (;;) {
        auto message = ReadHeader(connection.received, 0);
        if (!message || connection.received.size() < message->size + message->length) return counts;
        auto idHeader = ReadHeader(connection.received, message->size);
        std::int64_t id = 0;
        std::uint8_t operation = 0;
        if (idHeader && idHeader->tag == 0x02) {
            std::size_t at = message->size + idHeader->size;
            for (std::size_t i = 0; i < idHeader->length; ++i) id = (id << 8) | connection.received[at + i];
            std::size_t operationAt = at + idHeader->length;
            if (operationAt < connection.received.size()) operation = connection.received[operationAt];
        }
        ++counts.all;
        if (operation == kAbandonRequest) ++counts.abandons;
        if (answer && operation == kBindRequest) {
            Bytes success = BindSuccess(id);
            connection.pending.insert(connection.pending.end(), success.begin(), success.end());
        } else if (answer && operation == kSearchRequest) {
            connection.streamingTo = id;
        }
        auto handled = static_cast<std::ptrdiff_t>(message->size + message->length);
        connection.received.erase(connection.received.begin(), connection.received.begin() + handled);
    }
}

}  // namespace

TestListener::TestListener(Behaviour behaviour) : behaviour_(behaviour) {
    listenSocket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenSocket_ < 0 || bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenSocket_, 16) != 0 ||
        getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(wakePipe_) != 0) {
        if (listenSocket_ >= 0) close(listenSocket_);
        throw std::runtime_error("test listener: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

TestListener::~TestListener() {
    char stop = 1;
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
        std::vector<pollfd> watched{{wakePipe_[0], POLLIN, 0}, {listenSocket_, POLLIN, 0}};
        for (const auto& connection : connections) watched.push_back({connection.socket, POLLIN, 0});
        poll(watched.data(), watched.size(), static_cast<int>(kTick.count()));
        if (watched[0].revents) break;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (!(watched[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::uint8_t buffer[4096];
            ssize_t count = read(connections[i].socket, buffer, sizeof buffer);
            if (count <= 0 || connections[i].hangUp) {
                if (count == 0) ++closedByClient_;
                close(connections[i].socket);
                connections[i].socket = -1;
                continue;
            }
            connections[i].received.insert(connections[i].received.end(), buffer, buffer + count);
            const RequestCounts counts = HandleRequests(connections[i], behaviour_ == Behaviour::Dribble);
            requests_ += counts.all;
            abandons_ += counts.abandons;
        }
        std::erase_if(connections, [](const Connection& c) { return c.socket < 0; });
        if (watched[1].revents & POLLIN) {
            int accepted = accept(listenSocket_, nullptr, nullptr);
            if (accepted >= 0) {
                const bool hangUp = behaviour_ == Behaviour::HangUp ||
                                    (behaviour_ == Behaviour::HangUpThenSilent && accepted_ == 0);
                ++accepted_;
                connections.push_back({accepted, hangUp, {}, {}, std::nullopt});
            }
        }
        if (behaviour_ != Behaviour::Dribble || Clock::now() < nextTick) continue;
        nextTick = Clock::now() + kTick;
        for (auto& connection : connections) {
            if (connection.pending.empty() && connection.streamingTo)
                connection.pending = SearchEntry(*connection.streamingTo);
            if (connection.pending.empty()) continue;
            if (send(connection.socket, connection.pending.data(), 1, MSG_NOSIGNAL) == 1)
                connection.pending.erase(connection.pending.begin());
        }
    }
    for (const auto& connection : connections) close(connection.socket);
}

}  // namespace corv::test
