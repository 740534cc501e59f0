// The libldap client against a scripted server that answers every page with
// a new paging cookie: the search ends at its memory ceiling, long before its
// time limit, whatever the entries look like. (corvane meets the other
// hostile servers in tests/reliability/HostileServerTest.cpp.)

#include "ScriptedLdapServer.h"
#include "directory/LDAPDirectorySearch.h"
#include "directory/SearchMemory.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corv::test {
namespace {

constexpr const char* kBase = "dc=hostile,dc=test";
constexpr std::size_t kCeiling = std::size_t{4} << 20;  // 4 MiB: a few thousand entries
constexpr std::int32_t kTimeoutSeconds = 30;

TEST(EndlessPaging, EndsAtTheSearchMemoryCeilingWithNothingReturned) {
    ScriptedLdapServer server([](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
        const std::string surname(1000, 'S');
        for (int n = 0; n < 100; ++n) {
            const std::string dn = "uid=" + std::to_string(request.number) + "-" + std::to_string(n) + "," + kBase;
            if (!reply.Send(ber::Message(request.id, ber::Entry(dn, {ber::Attribute("sn", {surname})})))) return;
        }
        reply.Send(ber::Message(request.id, ber::Result(ber::kSearchDone, 0),
                                ber::PagedResultsControl("page-" + std::to_string(request.number))));
    });
    LDAPDirectorySearch query;
    query.SetServerAddress(server.Address());
    query.SetBaseSearchDN(kBase);
    query.SetFilter("(sn=*)");
    query.AttributesToLoad().Add("sn");
    query.SetTimeout(kTimeoutSeconds);
    query.SetMemory(std::make_shared<SearchMemory>(kCeiling));

    try {
        query.Search();
        FAIL() << "an endless search returned";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), openldap_failure::TooLarge) << e.description();
        // The entries found, or the page read ahead of them: whichever passes the ceiling first.
        const std::string description = e.description();
        EXPECT_TRUE(description.starts_with("The answer to this search is too large: the entries "));
        EXPECT_TRUE(description.ends_with(" would take more than 4 MiB of memory, the most one search may hold. "
                                          "Narrow the search so that fewer or smaller entries match."))
            << description;
    }
    EXPECT_EQ(query.Memory()->Held(), 0u) << "the failed search still counts what it held";
}

}  // namespace
}  // namespace corv::test
