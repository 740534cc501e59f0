#pragma once
// A real LDAP server on 127.0.0.1 (a free port) that answers from a script,
// for what a well-behaved server never does: endless pages, endless ranges,
// huge or oversized messages, control characters in every text, a
// connection that breaks in the middle of an answer. It speaks just enough
// LDAP for the client to get there: every bind succeeds, the root DSE names
// the schema entry, the schema entry lists kAttributeTypes, and every other
// search request goes to the script, which writes whatever bytes it likes.
//
//   ScriptedLdapServer server([](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
//       reply.Send(ber::Message(request.id, ber::Result(ber::kSearchDone, 80, "", "\x1b[2J")));
//   });
//   client.Search({.serverAddress = server.Address(), ...});
//
// Each connection is served by a thread of its own, with blocking writes: a
// script that sends without end stops when the client closes the connection
// or the server is destroyed.

#include "Ber.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corv::test {

// A search request as the server read it.
struct SearchRequest {
    std::int64_t id = 0;
    std::string base;
    int scope = 0;  // 0 base, 1 one level, 2 subtree
    std::vector<std::string> attributes;
    int number = 0;  // among the script's requests on this connection, from 0
};

class ScriptedLdapServer {
public:
    // Where the script writes its answer.
    class Reply {
    public:
        explicit Reply(int socket) : socket_(socket) {}
        // False once the client has gone (or the server is stopping).
        bool Send(std::string_view bytes);
        // Closes the connection at once.
        void Close();
        bool Open() const { return socket_ >= 0; }

    private:
        int socket_;
    };

    using Script = std::function<void(const SearchRequest& request, Reply& reply)>;

    // The schema entry's DN, named by the root DSE.
    static constexpr const char* kSchemaDN = "cn=Subschema";
    // The attribute types the schema entry lists: the usual person
    // attributes; telephoneNumber is multi-valued, the others single-valued.
    static const std::vector<std::string>& AttributeTypes();

    // `schemaDN`: what the root DSE names as its schema entry (the schema
    // entry itself is answered under that name); `attributeTypes`: what the
    // schema entry lists (none: the entry comes without attributes).
    explicit ScriptedLdapServer(Script script, std::string schemaDN = kSchemaDN,
                                std::vector<std::string> attributeTypes = AttributeTypes());
    ~ScriptedLdapServer();  // closes every connection and waits for its thread
    ScriptedLdapServer(const ScriptedLdapServer&) = delete;
    ScriptedLdapServer& operator=(const ScriptedLdapServer&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void Accept();
    void Serve(int socket);
    bool Answer(std::string_view bytes, const ber::Element& message, int& scriptRequests, Reply& reply);

    Script script_;
    std::string schemaDN_;
    std::vector<std::string> attributeTypes_;
    int listenSocket_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // guards sockets_ and threads_
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace corv::test
