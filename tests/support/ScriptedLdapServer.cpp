#include "ScriptedLdapServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace corv::test {
namespace {

constexpr int kSuccess = 0;
constexpr int kBacklog = 16;
// One read's size; a message longer than this builds up in Serve's buffer over several reads.
constexpr std::size_t kReadChunk = 64 * 1024;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator std::equal is false when the lengths differ, so "sn" does not match "snx".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool Asks(const SearchRequest& request, std::string_view attribute) {
    return std::any_of(request.attributes.begin(), request.attributes.end(),
                       [&](const std::string& name) { return EqualsIgnoringCase(name, attribute); });
}

// The fields of a SearchRequest's content that the server looks at; the
// filter is skipped. Nothing when the request does not read as one.
std::optional<SearchRequest> ReadSearch(std::string_view bytes, const ber::Element& operation) {
    SearchRequest request;
    std::size_t at = operation.contentAt;
    std::vector<ber::Element> fields;
    // A search request has eight fields in order (base, scope, derefAliases, sizeLimit, timeLimit,
    // typesOnly, filter, attributes); anything after the eighth is ignored, and fewer than eight
    // is not a search.
    while (at < operation.end() && fields.size() < 8) {
        const auto field = ber::Read(bytes, at);
        // A field that reaches past the operation is a truncated or malformed request.
        if (!field || field->end() > operation.end()) return std::nullopt;
        fields.push_back(*field);
        at = field->end();
    }
    if (fields.size() != 8) return std::nullopt;
    request.base.assign(bytes.substr(fields[0].contentAt, fields[0].length));
    request.scope = static_cast<int>(ber::IntegerValue(bytes, fields[1]));
    // fields[7] is the attribute list; the content of each element in it is one attribute name.
    for (std::size_t name = fields[7].contentAt; name < fields[7].end();) {
        const auto element = ber::Read(bytes, name);
        if (!element) return std::nullopt;
        request.attributes.emplace_back(bytes.substr(element->contentAt, element->length));
        name = element->end();
    }
    return request;
}

}  // namespace

const std::vector<std::string>& ScriptedLdapServer::AttributeTypes() {
    static const std::vector<std::string> types{
        "( 2.5.4.3 NAME 'cn' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
        "( 2.5.4.4 NAME 'sn' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )",
        "( 2.5.4.42 NAME 'givenName' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )",
        "( 2.5.4.9 NAME 'street' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )",
        "( 2.5.4.20 NAME 'telephoneNumber' SYNTAX 1.3.6.1.4.1.1466.115.121.1.50 )",
        "( 1.2.840.113556.1.4.221 NAME 'sAMAccountName' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )",
        "( 1.2.840.113556.1.4.35 NAME 'employeeID' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )",
    };
    return types;
}

bool ScriptedLdapServer::Reply::Send(std::string_view bytes) {
    while (!bytes.empty() && socket_ >= 0) {
        // send may write only part, so the loop sends the rest; MSG_NOSIGNAL makes a vanished
        // client fail the call instead of raising SIGPIPE in the test process.
        const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            // Marking the reply closed stops later Sends and ends Serve's loop.
            socket_ = -1;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return socket_ >= 0;
}

void ScriptedLdapServer::Reply::Close() {
    // shutdown, not close: the descriptor stays in sockets_ and the destructor closes it, so it
    // cannot be reused while the destructor still holds it.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    socket_ = -1;
}

ScriptedLdapServer::ScriptedLdapServer(Script script, std::string schemaDN, std::vector<std::string> attributeTypes)
    : script_(std::move(script)), schemaDN_(std::move(schemaDN)), attributeTypes_(std::move(attributeTypes)) {
    listenSocket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port zero, from the zeroed address, lets the kernel choose a free port; getsockname then
    // reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenSocket_ < 0 || ::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenSocket_, kBacklog) != 0 ||
        ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listenSocket_ >= 0) ::close(listenSocket_);
        throw std::runtime_error("scripted LDAP server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once listenSocket_ and port_ are set.
    acceptor_ = std::thread([this] { Accept(); });
}

ScriptedLdapServer::~ScriptedLdapServer() {
    stopping_ = true;
    ::shutdown(listenSocket_, SHUT_RDWR);  // wakes accept()
    // Joining the acceptor first means no socket is added to sockets_ after the shutdown loop
    // below.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);  // wakes reads and writes
    }
    for (std::thread& thread : threads_) thread.join();
    for (int socket : sockets_) ::close(socket);
    ::close(listenSocket_);
}

void ScriptedLdapServer::Accept() {
    while (!stopping_) {
        const int socket = ::accept(listenSocket_, nullptr, nullptr);
        // After the destructor's shutdown, accept fails and the loop rechecks stopping_.
        if (socket < 0) continue;
        std::lock_guard lock(mutex_);
        // Checked under the lock: a connection accepted while stopping is closed and gets no
        // thread.
        if (stopping_) {
            ::close(socket);
            break;
        }
        sockets_.push_back(socket);
        threads_.emplace_back([this, socket] { Serve(socket); });
    }
}

void ScriptedLdapServer::Serve(int socket) {
    Reply reply(socket);
    std::string received;
    int scriptRequests = 0;
    std::string buffer(kReadChunk, '\0');
    while (reply.Open()) {
        const ssize_t count = ::read(socket, buffer.data(), buffer.size());
        // Zero is the client closing; a read woken by the destructor's shutdown also ends here.
        if (count <= 0) return;
        received.append(buffer.data(), static_cast<std::size_t>(count));
        std::size_t done = 0;
        // ber::Read yields nothing for an incomplete message. With 100 bytes held and one complete
        // 60-byte message, done becomes 60 and the other 40 bytes wait for the next read.
        while (const auto message = ber::Read(received, done)) {
            if (!Answer(received, *message, scriptRequests, reply)) return;
            done = message->end();
        }
        received.erase(0, done);
    }
}

// Answers one request; false when the connection is to end (a request that
// is not LDAP ends it too).
bool ScriptedLdapServer::Answer(std::string_view bytes, const ber::Element& message, int& scriptRequests,
                                Reply& reply) {
    const auto idElement = ber::Read(bytes, message.contentAt);
    // An LDAP message is its integer message ID followed by the operation.
    if (!idElement || idElement->tag != ber::kInteger) return false;
    const auto operation = ber::Read(bytes, idElement->end());
    if (!operation || operation->end() > message.end()) return false;
    const std::int64_t id = ber::IntegerValue(bytes, *idElement);
    switch (operation->tag) {
    case ber::kBindRequest:
        return reply.Send(ber::Message(id, ber::Result(ber::kBindResponse, kSuccess)));
    case ber::kUnbindRequest:
        return false;
    case ber::kSearchRequest:
        break;
    default:
        // Returning true keeps the connection open.
        return true;  // abandon and the like need no answer
    }
    std::optional<SearchRequest> request = ReadSearch(bytes, *operation);
    if (!request) return false;
    request->id = id;
    // A base-scope read of the empty DN is the root DSE.
    if (request->base.empty() && request->scope == 0 && Asks(*request, "subschemaSubentry")) {
        return reply.Send(ber::Message(id, ber::Entry("", {ber::Attribute("subschemaSubentry", {schemaDN_})}))) &&
               reply.Send(ber::Message(id, ber::Result(ber::kSearchDone, kSuccess)));
    }
    if (request->base == schemaDN_ && request->scope == 0 && Asks(*request, "attributeTypes")) {
        std::vector<std::string> attributes;
        // With no attribute types configured, the schema entry comes without attributes.
        if (!attributeTypes_.empty()) attributes.push_back(ber::Attribute("attributeTypes", attributeTypes_));
        return reply.Send(ber::Message(id, ber::Entry(schemaDN_, attributes))) &&
               reply.Send(ber::Message(id, ber::Result(ber::kSearchDone, kSuccess)));
    }
    // Only script searches are counted, so the first one is number 0 even after the root DSE and
    // schema reads.
    request->number = scriptRequests++;
    script_(*request, reply);
    // The script may have closed the reply or lost the client.
    return reply.Open();
}

}  // namespace corv::test
