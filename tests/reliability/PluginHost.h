#pragma once
// The plug-in object over a reference host, configured against a throwaway
// slapd: the real pieces end to end, for the fault, hostile-input and secret
// tests of this folder.
//
//   static std::unique_ptr<SlapdServer> server;   // one per suite
//   server = StartDirectory({{"h1", "Paren)(uid=Tail", "paren1"}});
//   PluginHost host(*server);
//   auto document = host.plugin().FindRecords(LastName("big-sn-1*"));
//   EXPECT_EQ(host.Counts(), before);           // rows of every table of the host database
//
// The directory: ou=people with kPeople entries "big" (cn big-<n>, sn
// big-sn-<n>, sAMAccountName big<n>, employeeID <n>), and ou=hostile with the
// entries a suite names, their values written base64 so any byte goes in.

#include "HostDatabase.h"
#include "ReferenceHostFactory.h"
#include "RecordingMessageService.h"
#include "SlapdFixture.h"
#include "TempHost.h"
#include "plugin/MIPersonSearch.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corv::test {

// 30 pages of 100: enough for a search that is still running when the server goes.
inline constexpr int kPeople = 3000;
inline std::string PeopleDN() { return "ou=people," + SlapdServer::BaseDN(); }
inline std::string HostileDN() { return "ou=hostile," + SlapdServer::BaseDN(); }

struct DirectoryEntry {
    std::string cn;
    std::string sn;
    std::string uniqueId;  // sAMAccountName
};

// Starts a slapd holding the people and these entries under ou=hostile;
// `globalDirectives` go into its configuration (SlapdOptions).
std::unique_ptr<SlapdServer> StartDirectory(const std::vector<DirectoryEntry>& hostile = {},
                                            std::vector<std::string> globalDirectives = {});

// One search criterion: the last name.
std::shared_ptr<PersonSearchParams> LastName(const std::string& name);

// The PersonNo (unique id) of every Result of the document, in document order.
std::vector<std::string> ResultIds(const pugi::xml_document& document);
std::string Xml(const pugi::xml_document& document);

// Row count of every table of a host database, by table name (SQLite's own
// sqlite_* tables left out).
using TableRows = std::map<std::string, std::int64_t>;
TableRows CountRows(const std::filesystem::path& database);

// LdapId of every mapping row of a person number, in insertion order.
std::vector<std::string> MappedIds(const std::filesystem::path& database, std::int64_t personNo);

// The counts after one imported person: one row more in Persons, PersonNames,
// PersonAddresses and the mapping table, every other table as it was.
TableRows OnePersonMore(TableRows counts);

class PluginHost {
public:
    // A new host database in a temporary folder, the plug-in's settings
    // committed to its preference store, and a plug-in object configured
    // from it. `bindPassword` defaults to the server's reader password.
    explicit PluginHost(const SlapdServer& server, const std::string& bindPassword = SlapdServer::BindPassword());

    // Another host over the same database file: its own connection, its own
    // host objects, its own configured plug-in object.
    std::shared_ptr<MIPersonSearch> NewPlugin() const;

    MIPersonSearch& plugin() { return *plugin_; }
    const std::shared_ptr<refhost::HostDatabase>& database() const { return database_; }
    const std::filesystem::path& path() const { return path_; }

    // Read over a connection of their own.
    TableRows Counts() const { return CountRows(path_); }
    std::vector<std::string> MappedIds(std::int64_t personNo) const { return test::MappedIds(path_, personNo); }

private:
    TempFolder folder_;
    std::filesystem::path path_;
    std::shared_ptr<refhost::HostDatabase> database_;
    std::shared_ptr<MIPersonSearch> plugin_;
};

// Fails the test when a recorded message, or slapd's log, holds the secret.
void ExpectSecretNowhere(const RecordingMessageService& messages, const SlapdServer& server,
                         const std::string& secret);

std::string Describe(const std::vector<RecordedMessage>& messages);

}  // namespace corv::test
