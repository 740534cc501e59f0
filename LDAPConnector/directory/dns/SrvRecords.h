#pragma once
// DNS service (SRV) records: looking them up with the system's resolver, and
// putting them into the order in which a client tries the hosts they name.
//
//   SrvAnswer answer = LookUpSrv("_ldap._tcp.corp.example.com", std::chrono::seconds(10));
//   if (answer.status == SrvStatus::Found) {
//       std::mt19937_64 random(std::random_device{}());
//       for (const SrvRecord& record : OrderForUse(answer.records, random)) ...
//   }

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace corv::dns {

struct SrvRecord {
    std::uint16_t priority = 0;  // lower first
    std::uint16_t weight = 0;    // share of the choices among records of one priority
    std::uint16_t port = 0;
    std::string target;          // host name, without the trailing dot

    bool operator==(const SrvRecord&) const = default;
};

enum class SrvStatus {
    Found,      // records at least one usable host
    NoRecords,  // a DNS server answered: the name does not exist, or has no SRV records
                // (or says the service is not offered, target ".")
    NoAnswer,   // no DNS server gave an answer (none reachable, none in time, or each failed)
};

struct SrvAnswer {
    SrvStatus status = SrvStatus::NoAnswer;
    std::vector<SrvRecord> records;  // as the server sent them, when Found
    std::string reason;              // the resolver's words, when NoAnswer
};

// The SRV records of `name`, a fully qualified name (the resolver's search
// list is not applied). The system's resolver settings (/etc/resolv.conf) are
// read afresh for each lookup. The lookup ends within about `timeLimit`
// (at least one second per DNS server); zero or less: the resolver's own
// time-outs apply.
SrvAnswer LookUpSrv(const std::string& name, std::chrono::milliseconds timeLimit);

// The records in the order of use that RFC 2782 sets: by priority, lowest
// first; within one priority, drawn one after another at random, each with a
// chance in proportion to its weight (records of weight 0 are drawn only
// rarely while others remain).
std::vector<SrvRecord> OrderForUse(std::vector<SrvRecord> records, std::mt19937_64& random);

}  // namespace corv::dns
