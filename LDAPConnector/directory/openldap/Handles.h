#pragma once
// Owners of libldap's C handles: each one freed by the call libldap documents
// for it. libldap's headers stay out of this header; the deleters live in
// Handles.cpp.

#include <memory>

struct ldap;
struct ldapmsg;
struct berelement;
struct berval;
struct ldapcontrol;
struct ldap_url_desc;

namespace corv::openldap {

struct ConnectionDeleter { void operator()(ldap* handle) const; };          // ldap_unbind_ext
struct MessageDeleter { void operator()(ldapmsg* message) const; };        // ldap_msgfree
struct BerElementDeleter { void operator()(berelement* element) const; };  // ber_free(p, 0)
struct LdapMemoryDeleter { void operator()(char* text) const; };           // ldap_memfree
struct ValuesDeleter { void operator()(berval** values) const; };          // ldap_value_free_len
struct BerValuesDeleter { void operator()(berval* values) const; };        // ber_memfree
struct ControlDeleter { void operator()(ldapcontrol* control) const; };    // ldap_control_free
struct ControlsDeleter { void operator()(ldapcontrol** controls) const; }; // ldap_controls_free
struct UrlDeleter { void operator()(ldap_url_desc* url) const; };           // ldap_free_urldesc

using ConnectionHandle = std::unique_ptr<ldap, ConnectionDeleter>;
using MessageHandle = std::unique_ptr<ldapmsg, MessageDeleter>;
using BerElementHandle = std::unique_ptr<berelement, BerElementDeleter>;
using LdapText = std::unique_ptr<char, LdapMemoryDeleter>;
using ValuesHandle = std::unique_ptr<berval*, ValuesDeleter>;
using BerValuesHandle = std::unique_ptr<berval, BerValuesDeleter>;  // an array ending with a null bv_val
using ControlHandle = std::unique_ptr<ldapcontrol, ControlDeleter>;
using ControlsHandle = std::unique_ptr<ldapcontrol*, ControlsDeleter>;
using UrlHandle = std::unique_ptr<ldap_url_desc, UrlDeleter>;

}  // namespace corv::openldap
