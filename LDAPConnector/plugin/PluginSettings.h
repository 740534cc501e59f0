#pragma once
// The settings record: 18 texts and 4 code numbers, copied from the host's
// preference store by Configure. An empty attribute name means the attribute
// is not used.

#include <cstdint>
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
};

// Each field's key in the preference store, in the order Configure reads them.
struct PluginTextSetting {
    const char* key;
    std::string PluginSettings::*field;
};
struct PluginNumberSetting {
    const char* key;
    std::int32_t PluginSettings::*field;
};

inline constexpr PluginTextSetting kPluginTextSettings[] = {
    {"ServerAddress", &PluginSettings::ServerAddress},   {"BindUsername", &PluginSettings::BindUsername},
    {"BindPassword", &PluginSettings::BindPassword},     {"BaseDN", &PluginSettings::BaseDN},
    {"UniqueIdAttr", &PluginSettings::UniqueIdAttr},     {"FirstNameAttr", &PluginSettings::FirstNameAttr},
    {"LastNameAttr", &PluginSettings::LastNameAttr},     {"PhoneAttr", &PluginSettings::PhoneAttr},
    {"Phone2Attr", &PluginSettings::Phone2Attr},         {"Phone3Attr", &PluginSettings::Phone3Attr},
    {"EmailAttr", &PluginSettings::EmailAttr},           {"AddressAttr", &PluginSettings::AddressAttr},
    {"CityAttr", &PluginSettings::CityAttr},             {"StateAttr", &PluginSettings::StateAttr},
    {"PostalCodeAttr", &PluginSettings::PostalCodeAttr}, {"MNUAttr", &PluginSettings::MNUAttr},
    {"SSNAttr", &PluginSettings::SSNAttr},               {"StudentIDAttr", &PluginSettings::StudentIDAttr},
};

inline constexpr PluginNumberSetting kPluginNumberSettings[] = {
    {"MNUType", &PluginSettings::MNUType},
    {"PhoneType", &PluginSettings::PhoneType},
    {"Phone2Type", &PluginSettings::Phone2Type},
    {"Phone3Type", &PluginSettings::Phone3Type},
};

// The host code tables the settings and the criteria refer to.
namespace CodeTable {
inline constexpr std::int16_t States = 59;           // StateAttr values, the state criterion
inline constexpr std::int16_t PhoneTypes = 69;       // PhoneType, Phone2Type, Phone3Type
inline constexpr std::int16_t MiscNumberTypes = 86;  // MNUType
}  // namespace CodeTable

}  // namespace corv
