/*
 * Builds the key table at compile time from kPluginSettings plus a closing IsConfigured flag, and
 * looks keys up in it with a linear scan that ignores ASCII case. The parsers turn command-line
 * text into the value each type is stored as and give nothing for bad input.
 */
#include "SettingKeys.h"

#include "host/AsciiCase.h"
#include "plugin/PluginSettings.h"

#include <array>
#include <charconv>
#include <iterator>

namespace corv::corvane {
namespace {

// The settings record's keys as the plug-in reads them, then IsConfigured.
constexpr auto buildKeys() {
    // The one slot beyond the settings holds IsConfigured.
    std::array<SettingKey, std::size(kPluginSettings) + 1> keys{};
    std::size_t n = 0;
    for (const PluginSetting& setting : kPluginSettings)
        keys[n++] = {setting.key, setting.isText() ? SettingType::Text : SettingType::Number, setting.secret,
                     setting.choices};
    keys[n] = {kIsConfiguredKey, SettingType::Flag, false, {}};
    return keys;
}

constexpr auto kKeys = buildKeys();

}  // namespace

std::span<const SettingKey> settingKeys() { return kKeys; }

const SettingKey* findSettingKey(std::string_view name) {
    for (const SettingKey& key : kKeys)
        if (EqualsIgnoringAsciiCase(key.name, name)) return &key;
    return nullptr;
}

bool isSecretName(std::string_view name) {
    // A known key decides first. Otherwise the suffix rule applies, so "ldapPASSWORD" and
    // "Password" itself count as secret.
    if (const SettingKey* key = findSettingKey(name); key && key->secret) return true;
    constexpr std::string_view suffix = "Password";
    return name.size() >= suffix.size() && EqualsIgnoringAsciiCase(name.substr(name.size() - suffix.size()), suffix);
}

std::optional<std::string> choiceOf(const SettingKey& key, std::string_view text) {
    // Empty text passes for any key.
    if (key.choices.empty() || text.empty()) return std::string(text);
    for (const char* choice : key.choices)
        if (EqualsIgnoringAsciiCase(text, choice)) return std::string(choice);
    return std::nullopt;
}

std::optional<std::int32_t> parseNumber(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars takes a leading minus but no plus or blanks. "12abc" stops early, so ptr != end;
    // "3000000000" fails with result_out_of_range.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<bool> parseFlag(std::string_view text) {
    for (std::string_view yes : {"true", "yes", "1"})
        if (EqualsIgnoringAsciiCase(text, yes)) return true;
    for (std::string_view no : {"false", "no", "0"})
        if (EqualsIgnoringAsciiCase(text, no)) return false;
    return std::nullopt;
}

}  // namespace corv::corvane
