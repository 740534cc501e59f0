// corvane config show | config set KEY=VALUE ...: the plug-in's settings in
// the host's preference store.

#include "CommandErrors.h"
#include "Commands.h"
#include "HostPreferenceStore.h"
#include "Printable.h"
#include "SecretInput.h"
#include "Session.h"
#include "SettingKeys.h"
#include "host/HostObjects.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <vector>

namespace corv::corvane {
namespace {

// Shown for any key that isSecretName reports as secret, whatever its stored value.
constexpr const char* kMasked = "********";
constexpr const char* kNotSet = "(not set)";
constexpr const char* kReadStdin = "-";


// Renders one stored value for config show. The missing case is tested first, so an unset secret
// reads "(not set)" rather than the mask. A Boolean is true when its numeric value is non-zero, an
// empty text shows "(empty)" so it differs from a blank column, other texts pass through
// Printable, and any other type prints its plain text.
std::string display(const std::string& key, const std::optional<Variant>& value) {
    if (!value) return kNotSet;
    if (isSecretName(key)) return kMasked;
    switch (value->type()) {
    case VarType::Boolean: return value->toDouble() != 0.0 ? "true" : "false";
    case VarType::Text: return value->text().empty() ? "(empty)" : Printable(value->text());
    default: return value->text();
    }
}

void runShow(Session& session) {
    auto& store = *session.Preferences();
    std::vector<std::string> keys;
    for (const SettingKey& key : settingKeys()) keys.emplace_back(key.name);
    // A stored key is listed again only when it matches no setting, or matches one whose name
    // differs from the stored text.
    for (const std::string& key : store.Keys())  // keys stored by others come last
        if (!findSettingKey(key) || findSettingKey(key)->name != key) keys.push_back(key);

    // Pads every key to the longest name plus two spaces: with BaseDN (6) and ServerAddress (13)
    // the width is 13, so BaseDN gets 9 spaces before its value.
    std::size_t width = 0;
    for (const auto& key : keys) width = std::max(width, key.size());
    for (const auto& key : keys)
        session.out << key << std::string(width - key.size() + 2, ' ') << display(key, store.Find(key)) << '\n';
}

// "Simple or Kerberos".
std::string choiceList(const SettingKey& key) {
    // Joins the choices with ", " and puts " or " before the last. For three choices A, B, C: i=0
    // adds "A", i=1 adds ", B", i=2 (i+1 == 3) adds " or C". One choice yields just "A", none
    // yields "".
    std::string text;
    for (std::size_t i = 0; i < key.choices.size(); ++i)
        text += (i == 0 ? "" : i + 1 == key.choices.size() ? " or " : ", ") + std::string(key.choices[i]);
    return text;
}

struct Assignment {
    const SettingKey* key;
    // The text to write, as returned by choiceOf; runSet replaces it with the line read when it is
    // "-" for a secret key.
    std::string text;  // as given; "-" for BindPassword means standard input
};

// Checks every KEY=VALUE before anything is written.
std::vector<Assignment> parseAssignments(const std::vector<std::string>& args) {
    std::vector<Assignment> assignments;
    std::set<std::string_view> seen;
    for (const std::string& arg : args) {
        // Splitting at the first '=' keeps later ones in the value, so
        // BaseDN=cn=Users,dc=example,dc=com keeps its commas and equals signs. A leading '=' (no
        // name) is rejected, while "KEY=" gives an empty value.
        const auto equals = arg.find('=');
        if (equals == std::string::npos || equals == 0) throw UsageError("expected KEY=VALUE, got '" + Printable(arg) + "'");
        const std::string name = arg.substr(0, equals);
        const std::string value = arg.substr(equals + 1);
        const SettingKey* key = findSettingKey(name);
        if (!key) throw UsageError("unknown key '" + Printable(name) + "' (see: corvane config set --help)");
        // Duplicates are found by the setting's own name, so two spellings that findSettingKey
        // resolves to one setting also count as given twice.
        if (!seen.insert(key->name).second) throw UsageError(std::string(key->name) + " is given twice");
        if (key->type == SettingType::Number && !parseNumber(value))
            throw UsageError(std::string(key->name) + " takes a whole number, not '" + Printable(value) + "'");
        if (key->type == SettingType::Flag && !parseFlag(value))
            throw UsageError(std::string(key->name) + " takes true or false, not '" + Printable(value) + "'");
        const std::optional<std::string> chosen = choiceOf(*key, value);
        if (!chosen) throw UsageError(std::string(key->name) + " takes " + choiceList(*key) + ", not '" + Printable(value) + "'");
        // Only fully checked assignments get here; any UsageError above leaves the store
        // untouched.
        assignments.push_back({key, *chosen});
    }
    return assignments;
}

void runSet(Session& session, const std::vector<std::string>& args) {
    // Parsing comes first, so bad input raises before the database is opened or anything is read
    // from standard input.
    std::vector<Assignment> assignments = parseAssignments(args);
    auto& store = *session.Preferences();  // the database must exist before a secret is asked for
    for (Assignment& a : assignments)
        if (a.key->secret && a.text == kReadStdin) a.text = readSecretLine(session.in, session.err, std::string(a.key->name));

    // Number and Flag texts were already checked by parseNumber and parseFlag in parseAssignments.
    for (const Assignment& a : assignments) {
        const std::string name(a.key->name);
        switch (a.key->type) {
        case SettingType::Text: store.WriteText(name, a.text); break;
        case SettingType::Number: store.WriteNumber(name, *parseNumber(a.text)); break;
        case SettingType::Flag: store.WriteFlag(name, *parseFlag(a.text)); break;
        }
    }
    // A single commit after every write, so the assignments are stored together.
    store.Commit();
}

std::string setFooter() {
    std::string text =
        "Every KEY=VALUE is checked before anything is written; then all are written in one step.\n"
        "BindPassword=- reads the password from standard input (one line; not echoed on a terminal),\n"
        "so that it never appears in the process list. KEY= clears a text; an empty attribute name is not used.\n"
        "PhoneType, Phone2Type and Phone3Type are value numbers of code table " +
        std::to_string(CodeTable::PhoneTypes) + ", MNUType one of table " + std::to_string(CodeTable::MiscNumberTypes) +
        "\n"
        "(0 = none). IsConfigured=true lets the person search run.\n"
        "BindMethod=Kerberos binds without a password: BindUsername is then the Kerberos principal\n"
        "(svc-corvane@EXAMPLE.COM, or empty for the keytab's first), and KeytabFile the keytab's path\n"
        "(empty: the ticket of the user who runs corvane, from kinit).\n\n"
        "Example:\n"
        "  printf '%s\\n' \"$PW\" | corvane config set ServerAddress=ldaps://dc1.example.com:636 \\\n"
        "      BaseDN=cn=Users,dc=example,dc=com BindUsername=cn=reader,cn=Users,dc=example,dc=com BindPassword=- \\\n"
        "      UniqueIdAttr=sAMAccountName FirstNameAttr=givenName LastNameAttr=sn IsConfigured=true\n\nKeys:";
    // Indexed by the numeric value of SettingType, so these names must stay in that enum's order:
    // Text, Number, Flag.
    const char* const typeNames[] = {"text", "number", "true/false"};
    for (const SettingKey& key : settingKeys())
        text += "\n  " + std::string(key.name) + " (" +
                (key.choices.empty() ? std::string(typeNames[static_cast<int>(key.type)]) : choiceList(key)) + ")";
    return text;
}

}  // namespace

void registerConfigCommands(CLI::App& app, Session& session) {
    auto* config = app.add_subcommand("config", "Show or change the plug-in's settings in the preference store");
    // A bare "config" with neither show nor set is rejected by the parser.
    config->require_subcommand(1);

    auto* show = config->add_subcommand("show", "List every setting; the bind password is shown masked");
    show->callback([&session] { runShow(session); });

    auto* set = config->add_subcommand("set", "Write settings (KEY=VALUE ...)");
    set->footer(setFooter());
    // Shared so that the vector the option fills at parse time outlives this function and is the
    // one the callback reads.
    auto args = std::make_shared<std::vector<std::string>>();
    // One or more KEY=VALUE arguments, with no upper limit.
    set->add_option("KEY=VALUE", *args, "Settings to write")->required()->expected(1, -1);
    set->callback([&session, args] { runSet(session, *args); });
}

}  // namespace corv::corvane
