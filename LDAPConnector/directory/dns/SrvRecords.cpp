#include "directory/dns/SrvRecords.h"

#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>

namespace corv::dns {
namespace {

// The largest DNS message; a smaller buffer would cut a long answer short.
constexpr int kAnswerSize = 65535;
// The fixed part of an SRV record's data before the target name: priority, weight, port.
constexpr int kSrvFixedPart = 6;

// The resolver state of one lookup, read from /etc/resolv.conf; closed when it goes.
class Resolver {
public:
    Resolver() { ready_ = res_ninit(&state_) == 0; }
    ~Resolver() { res_nclose(&state_); }
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    bool Ready() const { return ready_; }
    res_state State() { return &state_; }

    // Each DNS server is asked `retry` times, the first time for `retrans`
    // seconds: cut those so that the whole lookup fits the time limit.
    void Limit(std::chrono::milliseconds timeLimit) {
        if (timeLimit.count() <= 0) return;
        const long servers = std::max(1, state_.nscount);
        const long seconds = std::max<long>(1, std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count());
        state_.retry = static_cast<int>(std::clamp<long>(seconds / servers, 1, state_.retry));
        state_.retrans = static_cast<int>(std::clamp<long>(seconds / (servers * state_.retry), 1, state_.retrans));
    }

private:
    struct __res_state state_{};  // "struct": glibc also has a function of that name
    bool ready_ = false;
};

std::string ResolverFailure(int code) {
    switch (code) {
    case TRY_AGAIN: return "no DNS server answered in time, or each answered with a server failure";
    case NO_RECOVERY: return "the DNS server refused the query or could not answer it";
    case NETDB_INTERNAL: return std::string("the resolver failed: ") + std::strerror(errno);
    default: return hstrerror(code);
    }
}

// The SRV records of an answer; records of other types (a CNAME on the way) are passed over.
std::vector<SrvRecord> ParseAnswer(const unsigned char* answer, int length) {
    std::vector<SrvRecord> records;
    ns_msg message;
    if (ns_initparse(answer, length, &message) < 0) return records;
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) < 0) continue;
        if (ns_rr_type(record) != ns_t_srv || ns_rr_rdlen(record) < kSrvFixedPart) continue;
        const unsigned char* data = ns_rr_rdata(record);
        char target[NS_MAXDNAME];
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + kSrvFixedPart, target, sizeof target) < 0)
            continue;
        auto field = [&](int offset) { return static_cast<std::uint16_t>(ns_get16(data + offset)); };
        records.push_back({field(0), field(2), field(4), target});
    }
    return records;
}

}  // namespace

SrvAnswer LookUpSrv(const std::string& name, std::chrono::milliseconds timeLimit) {
    SrvAnswer result;
    Resolver resolver;
    if (!resolver.Ready()) {
        result.reason = "the resolver settings (/etc/resolv.conf) could not be read";
        return result;
    }
    resolver.Limit(timeLimit);
    auto answer = std::make_unique<unsigned char[]>(kAnswerSize);
    // res_nquery, not res_nsearch: the name is complete, no search list applies.
    const int length = res_nquery(resolver.State(), name.c_str(), ns_c_in, ns_t_srv, answer.get(), kAnswerSize);
    if (length < 0) {
        const int code = resolver.State()->res_h_errno;
        // NXDOMAIN, or the name exists without records of this type.
        if (code == HOST_NOT_FOUND || code == NO_DATA) {
            result.status = SrvStatus::NoRecords;
        } else {
            result.reason = ResolverFailure(code);
        }
        return result;
    }
    result.records = ParseAnswer(answer.get(), std::min(length, kAnswerSize));
    // A target of "." says that the service is decidedly not offered at this domain (RFC 2782).
    std::erase_if(result.records, [](const SrvRecord& record) { return record.target.empty() || record.target == "."; });
    result.status = result.records.empty() ? SrvStatus::NoRecords : SrvStatus::Found;
    return result;
}

std::vector<SrvRecord> OrderForUse(std::vector<SrvRecord> records, std::mt19937_64& random) {
    std::stable_sort(records.begin(), records.end(),
                     [](const SrvRecord& a, const SrvRecord& b) { return a.priority < b.priority; });
    std::vector<SrvRecord> ordered;
    ordered.reserve(records.size());
    for (auto group = records.begin(); group != records.end();) {
        auto groupEnd = std::find_if(group, records.end(),
                                     [&](const SrvRecord& record) { return record.priority != group->priority; });
        // "In any order, except that those with weight 0 come first": a shuffle
        // first, so that records of equal weight have no order of their own.
        std::vector<SrvRecord> left(group, groupEnd);
        std::shuffle(left.begin(), left.end(), random);
        std::stable_partition(left.begin(), left.end(), [](const SrvRecord& record) { return record.weight == 0; });
        while (!left.empty()) {
            const std::uint64_t total = std::accumulate(left.begin(), left.end(), std::uint64_t{0},
                                                        [](std::uint64_t sum, const SrvRecord& r) { return sum + r.weight; });
            const std::uint64_t drawn = std::uniform_int_distribution<std::uint64_t>(0, total)(random);
            std::uint64_t running = 0;
            auto chosen = left.begin();
            for (; chosen != left.end(); ++chosen) {
                running += chosen->weight;
                if (running >= drawn) break;
            }
            ordered.push_back(std::move(*chosen));
            left.erase(chosen);
        }
        group = groupEnd;
    }
    return ordered;
}

}  // namespace corv::dns
