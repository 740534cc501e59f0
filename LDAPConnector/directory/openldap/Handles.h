#pragma once
// Owners of libldap's C handles: each one freed by the call libldap documents
// for it. libldap's headers stay out of this header; the deleters live in
// Handles.cpp. Every allocation libldap hands out goes straight into one of
// these, through Out() where libldap writes it to an out-parameter:
//
//   MessageHandle message;
//   int type = ldap_result(handle, id, LDAP_MSG_ONE, &timeout, Out(message));

#include <memory>

struct ldap;
struct ldapmsg;
struct berelement;
struct berval;
struct ldapcontrol;
struct ldap_url_desc;
struct ldap_attributetype;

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
struct AttributeTypeDeleter { void operator()(ldap_attributetype* type) const; };  // ldap_attributetype_free

using ConnectionHandle = std::unique_ptr<ldap, ConnectionDeleter>;
using MessageHandle = std::unique_ptr<ldapmsg, MessageDeleter>;
using BerElementHandle = std::unique_ptr<berelement, BerElementDeleter>;
using LdapText = std::unique_ptr<char, LdapMemoryDeleter>;
using ValuesHandle = std::unique_ptr<berval*, ValuesDeleter>;
using BerValuesHandle = std::unique_ptr<berval, BerValuesDeleter>;  // an array ending with a null bv_val
using ControlHandle = std::unique_ptr<ldapcontrol, ControlDeleter>;
using ControlsHandle = std::unique_ptr<ldapcontrol*, ControlsDeleter>;
using UrlHandle = std::unique_ptr<ldap_url_desc, UrlDeleter>;
using AttributeTypeHandle = std::unique_ptr<ldap_attributetype, AttributeTypeDeleter>;

// An out-parameter for libldap that hands what it writes to `owner` when the
// call's full expression ends, whatever the call returned (libldap leaves it
// null when it allocates nothing). Use it only as a call's argument, and look
// at the owner only from the next statement on.
template <class Handle>
class OutParameter {
public:
    explicit OutParameter(Handle& owner) : owner_(owner) {}
    ~OutParameter() { owner_.reset(written_); }
    OutParameter(const OutParameter&) = delete;
    OutParameter& operator=(const OutParameter&) = delete;

    operator typename Handle::pointer*() && { return &written_; }

private:
    Handle& owner_;
    typename Handle::pointer written_ = nullptr;
};

template <class Handle>
OutParameter<Handle> Out(Handle& owner) {
    return OutParameter<Handle>(owner);
}

}  // namespace corv::openldap
