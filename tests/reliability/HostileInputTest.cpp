// Hostile text through the whole plug-in, against slapd and the reference
// host: search criteria that try to leave their filter clause, and unique ids
// that try to leave their SQL literal or act as filter wildcards. Each search
// finds exactly the entries its text names; each import writes exactly one
// person and one mapping row for exactly the entry it opens.

#include "HostileEntries.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corv;
using namespace corv::test;

namespace {

class Hostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = StartDirectory(HostileEntries()); }
    static void TearDownTestSuite() { server.reset(); }

    static std::unique_ptr<SlapdServer> server;
    PluginHost host{*server};
    ScopedRecordingMessages messages;
};

std::unique_ptr<SlapdServer> Hostile::server;

class HostileCriterion : public Hostile, public ::testing::WithParamInterface<CriterionCase> {};

INSTANTIATE_TEST_SUITE_P(Reliability, HostileCriterion, ::testing::ValuesIn(kCriterionCases),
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

// Keys that name no entry, though a filter or a statement that took them
// unescaped would find one (big1, or every entry).
TEST_F(Hostile, AKeyThatNamesNoEntryOpensNothingAndWritesNothing) {
    const std::string keys[] = {"big1\0"s, "big1\0x"s, "big1*", "*", "big1)(sn=*", "*)(|(sAMAccountName=*",
                                "big1\\", "' OR '1'='1", std::string(10000, 'k'), "big1\xff"};
    const TableRows before = host.Counts();
    for (const std::string& key : keys) {
        SCOPED_TRACE(key.substr(0, 40));
        messages->clear();
        EXPECT_TRUE(host.plugin().OpenRecord(Variant(key)).isEmpty());
        const auto shown = messages->messages();
        ASSERT_EQ(shown.size(), 1u) << Describe(shown);
        EXPECT_EQ(shown[0].icon, MessageIcon::Information);
        EXPECT_EQ(shown[0].text, "Record not found. It may have been recently deleted.");
    }
    EXPECT_EQ(host.Counts(), before);
    ExpectSecretNowhere(*messages, *server, SlapdServer::BindPassword());
}
