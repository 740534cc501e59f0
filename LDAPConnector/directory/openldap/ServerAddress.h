#pragma once
// The server setting as text: which servers it names and the LDAP URI of each.

#include <string>
#include <string_view>
#include <vector>

namespace corv::openldap {

// The LDAP URI of a server address: "host" and "host:port" become
// "ldap://host[:port]"; an ldap:// or ldaps:// URI is kept as it is.
std::string ServerUri(const std::string& address);

// The addresses of a server setting: separated by blanks, in order. A
// setting without any gives one empty address.
std::vector<std::string> ServerAddresses(const std::string& setting);

// A host as a URI writes it: an IPv6 address in brackets.
std::string UriHost(std::string_view host);

// "ldap://host:port": a plain TCP connection to the server, over which TLS
// is then set up by hand (ldaps://) or after StartTLS.
std::string PlainTcpUri(std::string_view host, int port);

}  // namespace corv::openldap
