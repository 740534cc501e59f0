// Hostile text through the whole plug-in, against slapd and the reference
// host: search criteria that try to leave their filter clause, and unique ids
// that try to leave their SQL literal or act as filter wildcards. Each search
// finds exactly the entries its text names; each import writes exactly one
// person and one mapping row for exactly the entry it opens.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corv;
using namespace corv::test;

namespace {

using namespace std::string_literals;

// Under ou=hostile: last names that mean something to an LDAP filter ...
const std::vector<DirectoryEntry> kCriterionEntries = {
    {"paren", "Paren)(uid=Tail", "paren1"},
    {"esc", "\\2a", "esc2a"},
    {"star", "*", "star1"},
    {"trailbs", "Trail\\", "trail1"},
    {"trail", "Trail", "trail2"},
    {"nul", "Nul", "nul1"},
};

// ... and unique ids that mean something to SQL or to a filter, each with a
// plain last name to find it by.
const std::vector<DirectoryEntry> kUniqueIdEntries = {
    {"q1", "Quote-single", "O'Brien"},
    {"q2", "Quote-double", "say \"hi\""},
    {"sql", "Sql-comment", "x';-- DROP TABLE Persons;--"},
    {"pct", "Percent", "100%_"},
    {"bs", "Backslash", "dom\\user\\5c"},
    {"utf", "NonAscii", "Zoë-Ørsted-東京"},
    {"wild", "Wildcard", "wild*"},
    {"wildx", "Wildcard-x", "wildcard"},
    {"parens", "Parens", "p(a)r"},
};

std::vector<DirectoryEntry> HostileEntries() {
    std::vector<DirectoryEntry> entries = kCriterionEntries;
    entries.insert(entries.end(), kUniqueIdEntries.begin(), kUniqueIdEntries.end());
    return entries;
}

class Hostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = StartDirectory(HostileEntries()); }
    static void TearDownTestSuite() { server.reset(); }

    static std::unique_ptr<SlapdServer> server;
    PluginHost host{*server};
    ScopedRecordingMessages messages;
};

std::unique_ptr<SlapdServer> Hostile::server;

struct CriterionCase {
    const char* name;
    std::string lastName;
    std::vector<std::string> ids;  // the unique ids found, sorted
};

void PrintTo(const CriterionCase& c, std::ostream* out) { *out << c.name; }

class HostileCriterion : public Hostile, public ::testing::WithParamInterface<CriterionCase> {};

INSTANTIATE_TEST_SUITE_P(
    Reliability, HostileCriterion,
    ::testing::Values(
        // ( and ) are escaped: the text stays inside its clause, * stays a wildcard.
        CriterionCase{"BreakOut", "*)(uid=*", {"paren1"}},
        // \2a is the text backslash-2-a, not an escaped asterisk.
        CriterionCase{"EscapeSequence", "\\2a", {"esc2a"}},
        CriterionCase{"TrailingBackslash", "Trail\\", {"trail1"}},
        CriterionCase{"IntendedWildcard", "Trail*", {"trail1", "trail2"}},
        // A NUL does not cut the value short into (sn=Nul).
        CriterionCase{"Nul", "Nul\0"s, {}},
        CriterionCase{"NulInside", "Nu\0l"s, {}},
        CriterionCase{"TenThousandCharacters", std::string(10000, 'N'), {}},
        CriterionCase{"InvalidUtf8", "Trail\xff\xfe", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_P(HostileCriterion, FindsExactlyTheEntriesItsTextNames) {
    const TableRows before = host.Counts();

    const auto document = host.plugin().FindRecords(LastName(GetParam().lastName));

    ASSERT_NE(document, nullptr) << Describe(messages->messages());
    auto ids = ResultIds(*document);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, GetParam().ids) << Xml(*document);
    EXPECT_TRUE(messages->messages().empty()) << Describe(messages->messages());
    EXPECT_EQ(host.Counts(), before);
    ExpectSecretNowhere(*messages, *server, SlapdServer::BindPassword());
}

TEST_F(Hostile, EachUniqueIdIsFoundImportedAndMappedAsItselfOnly) {
    for (const DirectoryEntry& entry : kUniqueIdEntries) {
        SCOPED_TRACE(entry.uniqueId);
        const TableRows before = host.Counts();

        const auto found = host.plugin().FindRecords(LastName(entry.sn));
        ASSERT_NE(found, nullptr) << Describe(messages->messages());
        EXPECT_EQ(ResultIds(*found), std::vector<std::string>{entry.uniqueId}) << Xml(*found);

        const Variant personNo = host.plugin().OpenRecord(Variant(entry.uniqueId));
        ASSERT_FALSE(personNo.isEmpty()) << Describe(messages->messages());
        EXPECT_EQ(host.MappedIds(personNo.toInt32()), std::vector<std::string>{entry.uniqueId});
        EXPECT_EQ(host.Counts(), OnePersonMore(before));

        // Mapped now: opened again from the table, and left out of the search.
        EXPECT_EQ(host.plugin().OpenRecord(Variant(entry.uniqueId)).text(), personNo.text());
        const auto again = host.plugin().FindRecords(LastName(entry.sn));
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(ResultIds(*again).empty()) << Xml(*again);
        EXPECT_EQ(host.Counts(), OnePersonMore(before));
    }
    EXPECT_TRUE(messages->messages().empty()) << Describe(messages->messages());
    ExpectSecretNowhere(*messages, *server, SlapdServer::BindPassword());
}
