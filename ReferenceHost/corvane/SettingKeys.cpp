#include "SettingKeys.h"

#include "AsciiCase.h"

#include <array>
#include <charconv>

namespace corv::corvane {
namespace {

constexpr SettingType T = SettingType::Text;
constexpr SettingType N = SettingType::Number;

constexpr std::array kKeys{
    SettingKey{"ServerAddress", T, false}, SettingKey{"BindUsername", T, false},
    SettingKey{"BindPassword", T, true},   SettingKey{"BaseDN", T, false},
    SettingKey{"UniqueIdAttr", T, false},  SettingKey{"FirstNameAttr", T, false},
    SettingKey{"LastNameAttr", T, false},  SettingKey{"PhoneAttr", T, false},
    SettingKey{"Phone2Attr", T, false},    SettingKey{"Phone3Attr", T, false},
    SettingKey{"EmailAttr", T, false},     SettingKey{"AddressAttr", T, false},
    SettingKey{"CityAttr", T, false},      SettingKey{"StateAttr", T, false},
    SettingKey{"PostalCodeAttr", T, false}, SettingKey{"MNUAttr", T, false},
    SettingKey{"SSNAttr", T, false},       SettingKey{"StudentIDAttr", T, false},
    SettingKey{"MNUType", N, false},       SettingKey{"PhoneType", N, false},
    SettingKey{"Phone2Type", N, false},    SettingKey{"Phone3Type", N, false},
    SettingKey{"IsConfigured", SettingType::Flag, false},
};

}  // namespace

std::span<const SettingKey> settingKeys() { return kKeys; }

const SettingKey* findSettingKey(std::string_view name) {
    for (const SettingKey& key : kKeys)
        if (refhost::equalsIgnoringCase(key.name, name)) return &key;
    return nullptr;
}

bool isSecretName(std::string_view name) {
    if (const SettingKey* key = findSettingKey(name); key && key->secret) return true;
    constexpr std::string_view suffix = "Password";
    return name.size() >= suffix.size() && refhost::equalsIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

std::optional<std::int32_t> parseNumber(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<bool> parseFlag(std::string_view text) {
    for (std::string_view yes : {"true", "yes", "1"})
        if (refhost::equalsIgnoringCase(text, yes)) return true;
    for (std::string_view no : {"false", "no", "0"})
        if (refhost::equalsIgnoringCase(text, no)) return false;
    return std::nullopt;
}

}  // namespace corv::corvane
