#pragma once
// A port on 127.0.0.1 that refuses every connection, for as long as the object
// lives: a socket is bound to it but never listens, so a connect there gets
// "connection refused" at once, and no other program can take the port
// meanwhile (a port that was merely closed could be).
//
//   RefusingPort refused;
//   query.SetServerAddress(refused.Address() + " " + server.Address());

#include <string>

namespace corv::test {

class RefusingPort {
public:
    RefusingPort();  // throws std::runtime_error when no port can be bound
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }  // "127.0.0.1:PORT"

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace corv::test
