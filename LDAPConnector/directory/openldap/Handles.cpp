#include "directory/openldap/Handles.h"

#include <ldap.h>
#include <ldap_schema.h>

namespace corv::openldap {

void ConnectionDeleter::operator()(ldap* handle) const { ldap_unbind_ext(handle, nullptr, nullptr); }
void MessageDeleter::operator()(ldapmsg* message) const { ldap_msgfree(message); }
// 0: the element's buffer belongs to the message it was read from.
void BerElementDeleter::operator()(berelement* element) const { ber_free(element, 0); }
void LdapMemoryDeleter::operator()(char* text) const { ldap_memfree(text); }
void ValuesDeleter::operator()(berval** values) const { ldap_value_free_len(values); }
// The array only: its values point into the message.
void BerValuesDeleter::operator()(berval* values) const { ber_memfree(values); }
void ControlDeleter::operator()(ldapcontrol* control) const { ldap_control_free(control); }
void ControlsDeleter::operator()(ldapcontrol** controls) const { ldap_controls_free(controls); }
void UrlDeleter::operator()(ldap_url_desc* url) const { ldap_free_urldesc(url); }
void AttributeTypeDeleter::operator()(ldap_attributetype* type) const { ldap_attributetype_free(type); }

}  // namespace corv::openldap
