#pragma once
// The production directory client: LDAP through OpenLDAP's libldap.
//
// This folder is the only code that touches libldap:
//   Client.cpp      one search: schema-typed rows read page by page (paged results)
//   Connection.h    one connection: connect, TLS, bind, search, every wait bounded by the Deadline
//   Deadline.h      the one time limit and cancellation of a search
//   ServerAddress.h the servers a setting names, and their URIs
//   Tls.h           the TLS handshake, bounded by the deadline
//   RangedValues.h  the rest of an attribute sent in ranges ("member;range=0-1499")
//   Schema.h        the server's attribute types (names, aliases, OIDs, SINGLE-VALUE, syntax)
//   Failures.h      the failure classes and numbers the client raises, and their descriptions
//   TlsDiagnosis.h  which check of a server's certificate failed, when TLS cannot be set up
//   Handles.h      owners of libldap's C handles
//   Signals.h      SIGPIPE kept from ending the host while libldap writes

#include "directory/DirectoryClient.h"

#include <memory>

namespace corv {

std::shared_ptr<DirectoryClient> MakeOpenLdapClient();

}  // namespace corv
