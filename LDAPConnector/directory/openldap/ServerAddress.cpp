/*
 * Splits the server setting into addresses and turns each into an LDAP URI, writing IPv6 hosts in
 * brackets.
 */
#include "directory/openldap/ServerAddress.h"

#include "host/AsciiCase.h"

#include <algorithm>

namespace corv::openldap {

std::string ServerUri(const std::string& address) {
    if (StartsWithIgnoringAsciiCase(address, "ldap://") || StartsWithIgnoringAsciiCase(address, "ldaps://"))
        return address;
    return "ldap://" + address;
}

std::vector<std::string> ServerAddresses(const std::string& setting) {
    constexpr std::string_view kBlanks = " \t\r\n";
    std::vector<std::string> addresses;
    for (std::size_t start = setting.find_first_not_of(kBlanks); start != std::string::npos;) {
        // find_first_of returns npos for the last address, so min clamps it to the setting's end.
        // For example, "a b" yields "a", then "b".
        std::size_t end = std::min(setting.find_first_of(kBlanks, start), setting.size());
        addresses.push_back(setting.substr(start, end - start));
        start = setting.find_first_not_of(kBlanks, end);
    }
    // An empty or all-blank setting still yields one entry, the empty string.
    if (addresses.empty()) addresses.emplace_back();
    return addresses;
}

std::string UriHost(std::string_view host) {
    // Any colon counts as IPv6, so `host` must not carry a port. For example, "::1" becomes
    // "[::1]".
    if (host.find(':') == std::string_view::npos) return std::string(host);
    return "[" + std::string(host) + "]";
}

std::string PlainTcpUri(std::string_view host, int port) {
    return "ldap://" + UriHost(host) + ":" + std::to_string(port);
}

}  // namespace corv::openldap
