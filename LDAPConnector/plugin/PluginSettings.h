#pragma once
// The settings record: 18 texts and 4 code numbers, copied from the host's
// preference store by Configure, then the bind method and the keytab file of
// a Kerberos bind; and the one table of the settings that the plug-in, the
// settings window and corvane read. An empty attribute name means the
// attribute is not used. The code numbers are value numbers of the host code
// tables in CodeTable (host/HostObjects.h).

#include "host/HostObjects.h"

#include <cstdint>
#include <span>
#include <string>

namespace corv {

struct PluginSettings {
    std::string ServerAddress;
    std::string BindUsername;
    std::string BindPassword;
    std::string BaseDN;
    std::string UniqueIdAttr;
    std::string FirstNameAttr;
    std::string LastNameAttr;
    std::string PhoneAttr;
    std::string Phone2Attr;
    std::string Phone3Attr;
    std::string EmailAttr;
    std::string AddressAttr;
    std::string CityAttr;
    std::string StateAttr;
    std::string PostalCodeAttr;
    std::string MNUAttr;
    std::string SSNAttr;
    std::string StudentIDAttr;
    std::int32_t MNUType = 0;
    std::int32_t PhoneType = 0;
    std::int32_t Phone2Type = 0;
    std::int32_t Phone3Type = 0;
    // One of kBindMethods; empty: Simple. With Kerberos, BindUsername is the
    // Kerberos principal (or empty) and BindPassword is not used.
    std::string BindMethod;
    std::string KeytabFile;  // Kerberos: the keytab's path; empty: the user's own ticket
};

// The values of BindMethod, as the store holds them.
inline constexpr const char* kSimpleBind = "Simple";
inline constexpr const char* kKerberosBind = "Kerberos";
inline constexpr const char* kBindMethods[] = {kSimpleBind, kKerberosBind};

// One setting: its key in the preference store, the field of the record it
// fills (a text or a code number), the settings window's control that shows
// it (the object name in frmSettings.ui, which carries the key in its tag),
// and, for a setting that may not be blank, the message that says so.
struct PluginSetting {
    const char* key;
    const char* box;
    std::string PluginSettings::*text = nullptr;
    std::int32_t PluginSettings::*number = nullptr;
    const char* requiredMessage = nullptr;
    bool secret = false;  // never shown or written out in the clear
    std::span<const char* const> choices = {};  // a text that takes only these values (or empty), case ignored

    constexpr bool required() const { return requiredMessage != nullptr; }
    constexpr bool isText() const { return text != nullptr; }
};

// Every setting, in the order Configure reads them: the 18 texts of the
// record, its 4 code numbers, then the two settings of Kerberos binds. The
// window checks the required ones in this order.
inline constexpr PluginSetting kPluginSettings[] = {
    {.key = "ServerAddress", .box = "txtServerAddress", .text = &PluginSettings::ServerAddress,
     .requiredMessage = "Server Address is required."},
    {.key = "BindUsername", .box = "txtBindUsername", .text = &PluginSettings::BindUsername},
    {.key = "BindPassword", .box = "txtBindPassword", .text = &PluginSettings::BindPassword, .secret = true},
    {.key = "BaseDN", .box = "txtBaseDN", .text = &PluginSettings::BaseDN, .requiredMessage = "Base DN is required."},
    {.key = "UniqueIdAttr", .box = "txtUniqueId", .text = &PluginSettings::UniqueIdAttr,
     .requiredMessage = "Unique ID Attribute is required."},
    {.key = "FirstNameAttr", .box = "txtFirstName", .text = &PluginSettings::FirstNameAttr,
     .requiredMessage = "First Name Attribute is required."},
    {.key = "LastNameAttr", .box = "txtLastName", .text = &PluginSettings::LastNameAttr,
     .requiredMessage = "Last Name Attribute is required."},
    {.key = "PhoneAttr", .box = "txtPhone", .text = &PluginSettings::PhoneAttr},
    {.key = "Phone2Attr", .box = "txtPhone2", .text = &PluginSettings::Phone2Attr},
    {.key = "Phone3Attr", .box = "txtPhone3", .text = &PluginSettings::Phone3Attr},
    {.key = "EmailAttr", .box = "txtEmail", .text = &PluginSettings::EmailAttr},
    {.key = "AddressAttr", .box = "txtAddress", .text = &PluginSettings::AddressAttr},
    {.key = "CityAttr", .box = "txtCity", .text = &PluginSettings::CityAttr},
    {.key = "StateAttr", .box = "txtState", .text = &PluginSettings::StateAttr},
    {.key = "PostalCodeAttr", .box = "txtPostalCode", .text = &PluginSettings::PostalCodeAttr},
    {.key = "MNUAttr", .box = "txtMNU", .text = &PluginSettings::MNUAttr},
    {.key = "SSNAttr", .box = "txtSSN", .text = &PluginSettings::SSNAttr},
    {.key = "StudentIDAttr", .box = "txtStudentID", .text = &PluginSettings::StudentIDAttr},
    {.key = "MNUType", .box = "cboMNUType", .number = &PluginSettings::MNUType},
    {.key = "PhoneType", .box = "cboPhoneType", .number = &PluginSettings::PhoneType},
    {.key = "Phone2Type", .box = "cboPhoneType2", .number = &PluginSettings::Phone2Type},
    {.key = "Phone3Type", .box = "cboPhoneType3", .number = &PluginSettings::Phone3Type},
    {.key = "BindMethod", .box = nullptr, .text = &PluginSettings::BindMethod, .choices = kBindMethods},
    {.key = "KeytabFile", .box = nullptr, .text = &PluginSettings::KeytabFile},
};

// The flag the settings window writes on a successful Save; the search runs
// only when it is set.
inline constexpr const char* kIsConfiguredKey = "IsConfigured";

}  // namespace corv
