#pragma once
// The production directory client: LDAP through OpenLDAP's libldap.
//
// This folder is the only code that touches libldap:
//   Client.cpp     one search: schema-typed rows read page by page (paged results)
//   Connection.h   one connection: connect, TLS, bind, every wait bounded by a Deadline
//   RangedValues.h the rest of an attribute sent in ranges ("member;range=0-1499")
//   Schema.h       the server's attribute types (names, aliases, OIDs, SINGLE-VALUE, syntax)
//   Failures.h     the failure classes and numbers the client raises
//   TlsDiagnosis.h which check of a server's certificate failed, when TLS cannot be set up
//   Handles.h      owners of libldap's C handles
//   Signals.h      SIGPIPE kept from ending the host while libldap writes

#include "directory/DirectoryClient.h"

#include <memory>

namespace corv {

std::shared_ptr<DirectoryClient> MakeOpenLdapClient();

}  // namespace corv
