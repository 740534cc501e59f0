// The person search over many pages of a real slapd: each page is looked up
// and listed while the next one is on its way, and the list is still the
// directory's whole answer in its order, whichever page an entry or an
// imported entry falls on. A server limit that ends the search on a later
// page ends it as before: the directory's message, no list.

#include "PluginHost.h"

#include "directory/LDAPDirectorySearch.h"
#include "host/Error.h"
#include "plugin/DirectoryQuery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corv;
using namespace corv::test;

namespace {

constexpr const char* kEveryone = "big-sn-*";
constexpr const char* kEveryoneFilter = "(&(sn=big-sn-*))";  // what the plug-in builds for kEveryone
// Paged searches may return this many entries in all: the third page of 100 goes over it.
constexpr int kPagedTotalLimit = 250;

class PagedSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = StartDirectory();
        limited = StartDirectory({}, {"sizelimit size.prtotal=" + std::to_string(kPagedTotalLimit)});
    }
    static void TearDownTestSuite() {
        server.reset();
        limited.reset();
    }

    // The query the person search runs, through the whole-collection path.
    static std::shared_ptr<LDAPDirectorySearch> Query(PluginHost& host) {
        return NewSettingsQuery(host.plugin().Settings(), nullptr, kEveryoneFilter);
    }

    static std::unique_ptr<SlapdServer> server;
    static std::unique_ptr<SlapdServer> limited;
    ScopedRecordingMessages messages;
};

std::unique_ptr<SlapdServer> PagedSearch::server;
std::unique_ptr<SlapdServer> PagedSearch::limited;

TEST_F(PagedSearch, ListsEveryPageInTheDirectorysOrderLeavingOutImportsOnPageBoundaries) {
    PluginHost host(*server);
    std::vector<std::string> order;
    const auto whole = Query(host)->Search();
    for (const auto& entry : *whole) order.push_back((*entry)["sAMAccountName"].text());
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kPeople));

    // The last entry of the first page, the first of the second, the very last.
    const std::vector<std::size_t> imported = {99, 100, order.size() - 1};
    for (std::size_t at : imported)
        host.database()->connection().exec("INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (" +
                                           std::to_string(at + 1) + ", '" + order[at] + "')");
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < order.size(); ++at)
        if (at != 99 && at != 100 && at != order.size() - 1) expected.push_back(order[at]);

    const auto document = host.plugin().FindRecords(LastName(kEveryone));

    ASSERT_NE(document, nullptr) << Describe(messages->messages());
    EXPECT_EQ(ResultIds(*document), expected);
    EXPECT_TRUE(messages->messages().empty()) << Describe(messages->messages());
}

TEST_F(PagedSearch, ALimitReachedOnALaterPageShowsTheDirectorysMessageAndGivesNoList) {
    PluginHost host(*limited);
    // The same query, entry by entry: entries come before the failure.
    int handedOver = 0;
    std::optional<Error> failure;
    try {
        Query(host)->SearchEach([&](std::shared_ptr<LDAPSearchResult>) { ++handedOver; });
    } catch (const Error& raised) {
        failure = raised;
    }
    ASSERT_TRUE(failure.has_value()) << "the server's limit did not end the search";
    EXPECT_GE(handedOver, 100);
    EXPECT_LE(handedOver, kPagedTotalLimit);
    const TableRows before = host.Counts();

    const auto document = host.plugin().FindRecords(LastName(kEveryone));

    EXPECT_EQ(document, nullptr) << Xml(*document);
    const auto shown = messages->messages();
    ASSERT_EQ(shown.size(), 1u) << Describe(shown);
    EXPECT_EQ(shown[0].icon, MessageIcon::Critical);
    EXPECT_EQ(shown[0].text, failure->description());
    EXPECT_EQ(host.Counts(), before);
}

}  // namespace
