/*
 * Builds the reliability tests' world: a slapd seeded with kPeople "big" people and any hostile
 * entries, a fresh host database whose preference store is filled with the settings a user would
 * enter, and a plug-in configured from that store. The rest are read-back helpers. They count rows
 * per table, list mapping rows, collect result ids and text from the plug-in's XML, and check
 * recorded messages and slapd's log for a secret. The helpers open the database file on
 * connections of their own.
 */
#include "PluginHost.h"

#include "HostPreferenceStore.h"
#include "HostServices.h"
#include "Sqlite.h"

#include <sstream>
#include <utility>

namespace corv::test {
namespace {

// Standard base64: each three bytes become one 24-bit number, cut into four 6-bit digits. A tail
// of one or two bytes is zero-filled and padded with two or one '='. With 4 bytes, the loop takes
// bytes 0–2 and stops at i = 3, so the one-byte branch runs.
std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], kDigits[n & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
    }
    return out;
}

// ou=hostile always comes first, even for an empty list, so each entry after it has its parent.
// The "::" form makes LDIF read sn and sAMAccountName as base64, so parentheses, asterisks or
// newlines reach the directory unchanged. cn is written as it is.
std::string HostileLdif(const std::vector<DirectoryEntry>& entries) {
    std::string ldif = "dn: " + HostileDN() + "\nobjectClass: organizationalUnit\nou: hostile\n\n";
    for (const DirectoryEntry& e : entries) {
        ldif += "dn: cn=" + e.cn + "," + HostileDN() + "\nobjectClass: inetOrgPerson\nobjectClass: adUser\n" +
                "cn: " + e.cn + "\nsn:: " + Base64(e.sn) + "\ngivenName: Hostile\n" +
                "sAMAccountName:: " + Base64(e.uniqueId) + "\n\n";
    }
    return ldif;
}

// The settings a user would give for this directory.
void WriteSettings(refhost::HostPreferenceStore& prefs, const SlapdServer& server, const std::string& bindPassword) {
    prefs.WriteText("ServerAddress", server.Address());
    prefs.WriteText("BindUsername", SlapdServer::BindDN());
    prefs.WriteText("BindPassword", bindPassword);
    prefs.WriteText("BaseDN", SlapdServer::BaseDN());
    prefs.WriteText("UniqueIdAttr", "sAMAccountName");
    prefs.WriteText("FirstNameAttr", "givenName");
    prefs.WriteText("LastNameAttr", "sn");
    prefs.WriteText("MNUAttr", "employeeID");
    prefs.WriteFlag("IsConfigured", true);
    // Commit comes before ConfiguredPlugin, whose new preference store reads these values back
    // from the database.
    prefs.Commit();
}

std::shared_ptr<MIPersonSearch> ConfiguredPlugin(std::shared_ptr<refhost::HostDatabase> database) {
    auto factory = std::make_shared<refhost::ReferenceHostFactory>(std::move(database));
    auto plugin = std::make_shared<MIPersonSearch>(factory);
    // Configure reads a preference store of its own from the factory, not the store WriteSettings
    // wrote through.
    plugin->Configure(factory->NewPreferenceStore());
    return plugin;
}

}  // namespace

std::unique_ptr<SlapdServer> StartDirectory(const std::vector<DirectoryEntry>& hostile,
                                            std::vector<std::string> globalDirectives) {
    SlapdOptions options;
    options.globalDirectives = std::move(globalDirectives);
    // The ou=people entry precedes PeopleLdif so its entries have their parent when loaded.
    options.initialLdif = "dn: " + PeopleDN() + "\nobjectClass: organizationalUnit\nou: people\n\n" +
                          SlapdServer::PeopleLdif(PeopleDN(), kPeople, "big") + HostileLdif(hostile);
    return std::make_unique<SlapdServer>(std::move(options));
}

std::shared_ptr<PersonSearchParams> LastName(const std::string& name) {
    auto params = std::make_shared<refhost::SearchParams>();
    params->SetLastName(name);
    return params;
}

std::vector<std::string> ResultIds(const pugi::xml_document& document) {
    std::vector<std::string> ids;
    for (const auto& result : document.child("Results").children("Result"))
        ids.emplace_back(result.child_value("PersonNo"));
    return ids;
}

std::string Xml(const pugi::xml_document& document) {
    std::ostringstream out;
    document.save(out, "", pugi::format_raw);
    return out.str();
}

PluginHost::PluginHost(const SlapdServer& server, const std::string& bindPassword)
    : path_(folder_.file("host.db")), database_(refhost::HostDatabase::Create(path_)) {
    refhost::HostPreferenceStore prefs(database_);
    WriteSettings(prefs, server, bindPassword);
    plugin_ = ConfiguredPlugin(database_);
}

std::shared_ptr<MIPersonSearch> PluginHost::NewPlugin() const {
    // Opens the same file again, so the new plug-in shares no connection with this host.
    return ConfiguredPlugin(refhost::HostDatabase::Open(path_));
}

TableRows CountRows(const std::filesystem::path& path) {
    auto database = refhost::HostDatabase::Open(path);
    auto& db = database->connection();
    std::vector<std::string> tables;
    // SQLite's own tables are left out, so the counts cover only the host's tables.
    auto names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_'");
    while (names.step()) tables.push_back(names.text(0));
    TableRows counts;
    for (const std::string& table : tables) {
        auto count = db.prepare("SELECT count(*) FROM \"" + table + "\"");
        // count(*) always yields one row, so a single step reads it.
        count.step();
        counts[table] = count.integer(0);
    }
    return counts;
}

TableRows OnePersonMore(TableRows counts) {
    for (const char* table : {"Persons", "PersonNames", "PersonAddresses", "LdapPersonSearch_MappingTable"})
        ++counts[table];
    return counts;
}

std::vector<std::string> MappedIds(const std::filesystem::path& path, std::int64_t personNo) {
    auto database = refhost::HostDatabase::Open(path);
    auto select = database->connection().prepare(
        "SELECT LdapId FROM LdapPersonSearch_MappingTable WHERE PersonNo = ? ORDER BY rowid");
    select.bind(1, personNo);
    std::vector<std::string> ids;
    while (select.step()) ids.push_back(select.text(0));
    return ids;
}

void ExpectSecretNowhere(const RecordingMessageService& messages, const SlapdServer& server,
                         const std::string& secret) {
    for (const RecordedMessage& message : messages.messages()) {
        EXPECT_EQ(message.text.find(secret), std::string::npos) << "message: " << message.text;
        // The caption is optional; only present ones are checked.
        if (message.caption) {
            EXPECT_EQ(message.caption->find(secret), std::string::npos) << *message.caption;
        }
    }
    EXPECT_EQ(server.LogText().find(secret), std::string::npos) << "slapd's log holds the bind password";
}

std::string Describe(const std::vector<RecordedMessage>& messages) {
    std::string text;
    for (const RecordedMessage& m : messages) text += std::string(IconWord(m.icon)) + ": " + m.text + "\n";
    // An empty list gives "(no messages)", so a failure text is never blank.
    return text.empty() ? "(no messages)" : text;
}

}  // namespace corv::test
