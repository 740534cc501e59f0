#pragma once
// The plug-in's keys in the preference store, with the type each is stored
// as: the texts and numbers of the settings record, in its order, then the
// flag IsConfigured.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corv::corvane {

enum class SettingType { Text, Number, Flag };

struct SettingKey {
    std::string_view name;
    SettingType type;
    bool secret;  // never shown in the clear
    std::span<const char* const> choices;  // a text that takes only these values (or empty)
};

std::span<const SettingKey> settingKeys();

// The key of that name, case ignored; null when there is none.
const SettingKey* findSettingKey(std::string_view name);

// True for names that hold a secret: the known secret keys and any key whose
// name ends in "Password" (case ignored).
bool isSecretName(std::string_view name);

// The value of `key` as stored: one of its choices as the key spells it
// (case ignored), or the empty text; nothing when it is none of them. A key
// without choices takes any text as it is.
std::optional<std::string> choiceOf(const SettingKey& key, std::string_view text);

// A whole decimal number in the 32-bit range ("-5", "42"); nothing otherwise.
std::optional<std::int32_t> parseNumber(std::string_view text);
// true/false, yes/no, 1/0 (case ignored); nothing otherwise.
std::optional<bool> parseFlag(std::string_view text);

}  // namespace corv::corvane
