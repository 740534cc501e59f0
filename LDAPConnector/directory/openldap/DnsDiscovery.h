#pragma once
// The DNS form of a server address: "ldap:///" or "ldaps:///", with no host,
// leaves the directory's servers to DNS. The domain comes from a DN written
// into the address, with its commas as written or as %2C
// ("ldap:///dc=corp,dc=example,dc=com" or "ldap:///dc%3Dcorp%2Cdc%3Dexample%2Cdc%3Dcom"),
// or, when the address has none, from the Base DN: in both, the trailing run
// of DC= components ("OU=People,DC=corp,DC=example,DC=com" -> corp.example.com).
//
// The servers are the SRV records of _ldap._tcp.dc._msdcs.<domain> (Active
// Directory's domain controllers) or, when there are none, of
// _ldap._tcp.<domain>; in the order of RFC 2782 (by priority, then at random
// by weight), each as "ldap://<host>:<port of the record>", or
// "ldaps://<host>:636" for the ldaps:/// form.
//
// libldap cannot take these forms itself: it reads an empty host as its
// default server and a comma as the start of the next address.
//
// Failures raise openldap_failure::NoServerFromDns, whose description names
// the domain and the names asked for: the address names no domain, DNS lists
// no server, or no DNS server answered.

#include <chrono>
#include <string>
#include <vector>

namespace corv::openldap {

// Whether `address` is the DNS form (scheme ldap or ldaps, case ignored, and no host).
bool IsDnsForm(const std::string& address);

// The DNS domain a DNS-form address stands for ("corp.example.com").
std::string DnsDomainOf(const std::string& address, const std::string& baseDN);

// The names a lookup for `domain` asks for, in order.
std::vector<std::string> ServerQueriesFor(const std::string& domain);

// The URIs of the servers that DNS lists for a DNS-form address, in the
// order to try them. The lookups end within about `timeLimit` (zero or less:
// the resolver's own time-outs).
std::vector<std::string> FindServersInDns(const std::string& address, const std::string& baseDN,
                                          std::chrono::milliseconds timeLimit);

}  // namespace corv::openldap
