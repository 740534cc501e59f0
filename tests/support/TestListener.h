#pragma once
// A tiny TCP server on 127.0.0.1, run by one thread, for the client's failure
// paths that a real slapd cannot show:
//
//   Silent   accepts every connection and never sends a byte.
//   Dribble  answers a bind with success and every search with an endless
//            stream of entries, one byte at a time: data keeps coming, the
//            search never ends.
//   HangUp   accepts every connection and closes it when the first bytes
//            come (a bind request, a TLS greeting), without answering.
//   HangUpThenSilent  as HangUp on the first connection, as Silent on every
//            later one: a failed TLS set-up whose diagnosis then waits.
//
// All count the connections they accept (a referral target that must see none),
// the connections the client closed, and the LDAP requests that came (TLS
// bytes are not told apart from them), abandon requests among them.

#include <atomic>
#include <string>
#include <thread>

namespace corv::test {

class TestListener {
public:
    enum class Behaviour { Silent, Dribble, HangUp, HangUpThenSilent };

    explicit TestListener(Behaviour behaviour);
    ~TestListener();  // stops the thread and closes every connection
    TestListener(const TestListener&) = delete;
    TestListener& operator=(const TestListener&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    int AcceptedConnections() const { return accepted_.load(); }
    int ClosedByClient() const { return closedByClient_.load(); }
    int RequestsReceived() const { return requests_.load(); }
    int AbandonRequests() const { return abandons_.load(); }

private:
    void Serve();

    Behaviour behaviour_;
    int listenSocket_ = -1;
    int port_ = 0;
    int wakePipe_[2] = {-1, -1};
    std::atomic<int> accepted_{0};
    std::atomic<int> closedByClient_{0};
    std::atomic<int> requests_{0};
    std::atomic<int> abandons_{0};
    std::thread thread_;
};

}  // namespace corv::test
