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

}  // namespace corv
