/*
 * Turns a DNS-form server address into server URIs. The domain comes from the DN written after the
 * scheme, decoded from its %XX escapes, or from the Base DN when the address has none; libldap's
 * ldap_dn2domain reads its DC= components. The two SRV names for that domain are then asked in
 * turn, and each lookup gets what is left of one time limit. The first name with records gives the
 * list, in the order OrderForUse puts them. Every failure along the way raises NoServerFromDns.
 */
#include "directory/openldap/DnsDiscovery.h"

#include "directory/dns/SrvRecords.h"
#include "directory/openldap/Handles.h"
#include "host/AsciiCase.h"
#include "host/Error.h"

#include <ldap.h>

#include <algorithm>
#include <random>
#include <string_view>

namespace corv::openldap {
namespace {

constexpr std::string_view kLdapDns = "ldap:///";
constexpr std::string_view kLdapsDns = "ldaps:///";
constexpr int kLdapsPort = LDAPS_PORT;

bool IsLdaps(const std::string& address) { return StartsWithIgnoringAsciiCase(address, kLdapsDns); }

[[noreturn]] void Raise(const std::string& description) {
    throw Error(openldap_failure::NoServerFromDns, openldap_failure::kSource, description);
}

const char* kGiveHosts = "or give the servers' host names.";

// Any other character gives -1, which DnOfAddress treats as a broken escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = AsciiLower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The DN of the address, %XX escapes decoded; the URI's other parts (after
// "?") say nothing about the servers and are left out.
std::string DnOfAddress(const std::string& address) {
    const std::size_t start = (IsLdaps(address) ? kLdapsDns : kLdapDns).size();
    const std::string written = address.substr(start, address.find('?', start) - start);
    std::string dn;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != '%') {
            dn += written[i];
            continue;
        }
        // The bounds checks make a trailing "%" or "%4" raise instead of reading past the end.
        const int high = i + 1 < written.size() ? HexDigit(written[i + 1]) : -1;
        const int low = i + 2 < written.size() ? HexDigit(written[i + 2]) : -1;
        if (high < 0 || low < 0)
            Raise("The server address \"" + address + "\" is not a valid LDAP URI: \"%\" must be followed by two "
                  "hexadecimal digits.");
        // Example: "%3D" gives 3 * 16 + 13 = 61, the character "=".
        dn += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return dn;
}

// The domain of the trailing DC= components of a DN; empty when it ends in none.
std::string DomainOfDn(const std::string& dn, const std::string& address) {
    LdapText domain;
    if (ldap_dn2domain(dn.c_str(), Out(domain)) != LDAP_SUCCESS)
        Raise("The server address \"" + address + "\" leaves the LDAP servers to DNS, but \"" + dn +
              "\" is not a valid DN to take the domain from.");
    // A null result becomes empty, which callers take to mean there are no DC= components.
    return domain ? domain.get() : "";
}

}  // namespace

bool IsDnsForm(const std::string& address) {
    return StartsWithIgnoringAsciiCase(address, kLdapDns) || StartsWithIgnoringAsciiCase(address, kLdapsDns);
}

std::string DnsDomainOf(const std::string& address, const std::string& baseDN) {
    const std::string dn = DnOfAddress(address);
    // A DN written into the address takes precedence over the Base DN.
    if (!dn.empty()) {
        std::string domain = DomainOfDn(dn, address);
        if (domain.empty())
            Raise("The server address \"" + address + "\" leaves the LDAP servers to DNS, but its DN \"" + dn +
                  "\" has no DC= components that name the domain. Write the domain's DC= components into the "
                  "address, as in ldap:///dc=example,dc=com, " + kGiveHosts);
        return domain;
    }
    std::string domain = DomainOfDn(baseDN, address);
    if (domain.empty())
        Raise("The server address \"" + address + "\" leaves the LDAP servers to DNS, but names no domain, and the "
              "Base DN \"" + baseDN + "\" has no DC= components to take it from. Write the domain into the address, "
              "as in ldap:///dc=example,dc=com, " + kGiveHosts);
    return domain;
}

std::vector<std::string> ServerQueriesFor(const std::string& domain) {
    return {"_ldap._tcp.dc._msdcs." + domain, "_ldap._tcp." + domain};
}

std::vector<std::string> FindServersInDns(const std::string& address, const std::string& baseDN,
                                          std::chrono::milliseconds timeLimit) {
    const std::string domain = DnsDomainOf(address, baseDN);
    const auto started = std::chrono::steady_clock::now();
    std::string asked;
    for (const std::string& name : ServerQueriesFor(domain)) {
        asked += (asked.empty() ? "" : ", ") + name;
        // Each lookup gets the limit minus the time already spent. The 1 ms floor keeps a spent
        // limit from turning into zero, which would mean the resolver's own time-outs. Example:
        // with a 5,000 ms limit and a first lookup that took 4,200 ms, the second gets 800 ms.
        std::chrono::milliseconds left = timeLimit;
        if (timeLimit.count() > 0) {
            left -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            left = std::max(left, std::chrono::milliseconds(1));
        }
        dns::SrvAnswer answer = dns::LookUpSrv(name, left);
        // No records for this name: the next name is asked.
        if (answer.status == dns::SrvStatus::NoRecords) continue;
        // The next name would go to the same DNS servers: no point asking them again.
        if (answer.status == dns::SrvStatus::NoAnswer)
            Raise("No DNS server answered the query for the LDAP servers of the domain " + domain + " (" + asked +
                  "): " + answer.reason + ". Check the name servers in /etc/resolv.conf, " + kGiveHosts);
        // Seeded afresh for each answer, for the random order by weight among records of equal
        // priority.
        std::mt19937_64 random(std::random_device{}());
        std::vector<std::string> uris;
        for (const dns::SrvRecord& record : dns::OrderForUse(std::move(answer.records), random)) {
            uris.push_back(IsLdaps(address) ? "ldaps://" + record.target + ":" + std::to_string(kLdapsPort)
                                            : "ldap://" + record.target + ":" + std::to_string(record.port));
        }
        // Only the first name with records is used, so the _msdcs records take precedence over the
        // plain ones.
        return uris;
    }
    // Reached only when neither name had records.
    const std::vector<std::string> names = ServerQueriesFor(domain);
    Raise("DNS lists no LDAP server of the domain " + domain + ": neither " + names[0] + " nor " + names[1] +
          " has SRV records. Check the domain in the server address \"" + address + "\" (or the Base DN), " +
          kGiveHosts);
}

}  // namespace corv::openldap
