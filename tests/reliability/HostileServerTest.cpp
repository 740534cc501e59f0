// corvane against a directory server that misbehaves on purpose, one way per
// case: repeated paging cookies, endless or wrapping ranges,
// oversized messages and pages, a huge value, control characters and invalid UTF-8 in
// every server text that can reach a message, a connection that breaks in
// the middle of the answer. Each case runs corvane as a program, as a user
// would, and checks the message it shows, its exit status, that nothing was
// listed or imported, and that its peak memory stayed under a generous bound.
// The figures (peak memory, time) are printed for each case.

#include "CorvaneHost.h"
#include "PluginHost.h"
#include "ScriptedLdapServer.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace corv;
using namespace corv::test;

namespace {

constexpr const char* kBase = "dc=hostile,dc=test";
constexpr const char* kBindDN = "cn=reader,dc=hostile,dc=test";
constexpr const char* kPassword = "hostile-reader-secret";
constexpr int kOther = 80;  // LDAP "other": its diagnostic reaches the message unchanged in class
constexpr std::size_t kMiB = std::size_t{1} << 20;
// A value well under the largest message the client accepts (64 MiB).
constexpr std::size_t kHugeValueBytes = 48 * (std::size_t{1} << 20);

// What a terminal would obey: clear the screen, set the window title, ring
// the bell, a C1 control sequence introducer, and bytes that are no UTF-8.
const std::string kHostileText = "\x1b[2J\x1b]0;owned\x07\xc2\x9b" "31m\xff\xfe";
// The same text as every message shows it.
const std::string kHostileShown = "\\x1b[2J\\x1b]0;owned\\x07\\u009b31m\xEF\xBF\xBD\xEF\xBF\xBD";

std::string Done(std::int64_t id, int code = 0, const std::string& matchedDN = {}, const std::string& diagnostic = {},
                 const std::string& controls = {}) {
    return ber::Message(id, ber::Result(ber::kSearchDone, code, matchedDN, diagnostic), controls);
}

std::string PersonDN(const std::string& id) { return "uid=" + id + "," + kBase; }

// An entry of a person named Smith; `more` adds attributes.
std::string Person(std::int64_t messageId, const std::string& id, const std::string& givenName = "Ann",
                   std::vector<std::string> more = {}, const std::string& dn = {}) {
    std::vector<std::string> attributes{ber::Attribute("sAMAccountName", {id}), ber::Attribute("givenName", {givenName}),
                                        ber::Attribute("sn", {"Smith"})};
    attributes.insert(attributes.end(), more.begin(), more.end());
    return ber::Message(messageId, ber::Entry(dn.empty() ? PersonDN(id) : dn, attributes));
}

// `count` values of `size` bytes each.
std::vector<std::string> Values(std::size_t count, std::size_t size) {
    return std::vector<std::string>(count, std::string(size, '5'));
}

struct HostileCase {
    const char* name;
    std::vector<std::string> command;  // corvane's arguments after --db
    ScriptedLdapServer::Script script;
    int exitStatus;
    std::string message;  // standard error, with $SERVER for the server's URI
    std::size_t peakMiB;  // the bound on corvane's peak memory (address sanitizer included)
    std::string schemaDN = ScriptedLdapServer::kSchemaDN;
    std::vector<std::string> attributeTypes = ScriptedLdapServer::AttributeTypes();
    bool fullStacks = false;  // the address sanitizer unwinds every allocation in full
};

const std::vector<std::string> kSearch{"search", "--last-name", "Smith", "--format", "xml"};

std::string Critical(const std::string& text) { return "critical: " + text + "\n"; }

const std::string kTooLargeEnd =
    " of memory, the most one search may hold. Narrow the search so that fewer or smaller entries match.";

// A multi-valued attribute sent in ranges: the first range with the entry,
// then, to each request for the next one ("telephoneNumber;range=N-*"), the
// entry with what `answer` makes of it (a server sends only what was asked for).
ScriptedLdapServer::Script Ranged(std::string first, std::size_t firstValues, std::size_t valueSize,
                                  std::function<std::vector<std::string>(const SearchRequest&)> answer,
                                  std::string dn = PersonDN("r1")) {
    return [=](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
        if (request.number == 0) {
            reply.Send(Person(request.id, "r1", "Ann", {ber::Attribute(first, Values(firstValues, valueSize))}, dn)) &&
                reply.Send(Done(request.id));
            return;
        }
        reply.Send(ber::Message(request.id, ber::Entry(dn, answer(request)))) && reply.Send(Done(request.id));
    };
}

// The range a request asks for ("telephoneNumber;range=1500-*" -> 1500).
std::uint64_t RangeStart(const SearchRequest& request) {
    const std::string& asked = request.attributes.at(0);
    return std::stoull(asked.substr(asked.find('=') + 1));
}

std::vector<HostileCase> Cases() {
    return {
        {"RepeatedCookie", kSearch,
         [](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
             // The same page every time. (389 Directory Server keeps one cookie for a
             // whole search, with a new page each time: that is no fault.)
             reply.Send(Person(request.id, "p")) &&
                 reply.Send(Done(request.id, 0, "", "", ber::PagedResultsControl("again")));
         },
         1,
         Critical("Searching $SERVER failed: Protocol error (2). The server sent the same page twice in a row, with "
                  "the same paging cookie: the search would never end."),
         300},
        {"HugePage", kSearch,
         [](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
             // A page of 100 people with 12 MB first names: 1.2 GB before the page's end.
             static const std::string givenName = ber::ValueSet({std::string(12'000'000, 'A')});
             for (int n = 0; n < 100; ++n) {
                 const std::string dn = PersonDN("h" + std::to_string(n));
                 if (!reply.Send(ber::EntryUpToValues(request.id, dn, "givenName", givenName.size())) ||
                     !reply.Send(givenName))
                     return;
             }
             reply.Send(Done(request.id, 0, "", "", ber::PagedResultsControl("next")));
         },
         1, Critical("The answer to this search is too large: the entries of one page would take more than 1024 MiB" +
                     kTooLargeEnd),
         2600},
        {"EndlessRanges", {"open", "r1"},
         [](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
             // 1,500 values of 40 kB a range (60 MB a message), and always more to come.
             static const std::string values = ber::ValueSet(Values(1500, 40'000));
             const std::uint64_t start = request.number == 0 ? 0 : RangeStart(request);
             const std::string description =
                 "telephoneNumber;range=" + std::to_string(start) + "-" + std::to_string(start + 1499);
             reply.Send(ber::EntryUpToValues(request.id, PersonDN("r1"), description, values.size())) &&
                 reply.Send(values) && reply.Send(Done(request.id));
         },
         1, Critical("The answer to this search is too large: one entry's values would take more than 1024 MiB" +
                     kTooLargeEnd),
         2600},
        {"WrapAroundRange", kSearch,
         Ranged("telephoneNumber;range=0-18446744073709551615", 1, 8,
                [](const SearchRequest&) { return std::vector<std::string>{}; }),
         1,
         Critical("Reading the values of telephoneNumber of " + PersonDN("r1") +
                  " failed after 1 values: the range ends at 18446744073709551615, the last position there is, "
                  "yet more values were said to follow"),
         300},
        {"OversizedMessage", kSearch,
         [](const SearchRequest&, ScriptedLdapServer::Reply& reply) {
             // The start of a message 64 MiB + 1 long: tag, then a four-octet length.
             const std::size_t length = 64 * kMiB + 1;
             reply.Send(std::string("\x30\x84", 2) + static_cast<char>(length >> 24) +
                        static_cast<char>(length >> 16) + static_cast<char>(length >> 8) + static_cast<char>(length) +
                        std::string(1000, '\0'));
         },
         1,
         Critical("The answer of $SERVER is too large: the server sent a message of more than 64 MiB, the most the "
                  "client accepts in one message. Narrow the search so that fewer or smaller entries match."),
         300},
        {"DiagnosticMessage", kSearch,
         [](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
             reply.Send(Done(request.id, kOther, "", kHostileText));
         },
         1,
         Critical("Searching $SERVER failed: Other (e.g., implementation specific) error (80). Additional information: " +
                  kHostileShown),
         300},
        {"LongDiagnosticMessage", kSearch,
         [](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
             reply.Send(Done(request.id, kOther, "", std::string(1'000'000, 'D')));
         },
         1,
         Critical("Searching $SERVER failed: Other (e.g., implementation specific) error (80). Additional information: " +
                  std::string(1000, 'D') + "\u2026"),
         300},
        {"MatchedDN", kSearch,
         [](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
             reply.Send(Done(request.id, kOther, "ou=" + kHostileText + "," + kBase));
         },
         1,
         Critical("Searching $SERVER failed: Other (e.g., implementation specific) error (80). Matched DN: ou=" +
                  kHostileShown + "," + kBase),
         300},
        {"EntryDN", kSearch,
         Ranged("telephoneNumber;range=0-0", 1, 8,
                [](const SearchRequest&) { return std::vector<std::string>{}; }, "uid=" + kHostileText),
         1,
         Critical("Reading the values of telephoneNumber of uid=" + kHostileShown +
                  " failed after 1 values: the entry sent no values for telephoneNumber;range=1-*"),
         300},
        {"AttributeDescription", kSearch,
         Ranged("telephoneNumber;range=0-0", 1, 8,
                [](const SearchRequest&) {
                    return std::vector<std::string>{
                        ber::Attribute("telephoneNumber;x-" + kHostileText + ";range=1-*", {"1"})};
                }),
         1,
         Critical("Reading the values of telephoneNumber of " + PersonDN("r1") +
                  " failed after 1 values: the server answered telephoneNumber;range=1-* with telephoneNumber;x-" +
                  kHostileShown + ";range=1-*"),
         300},
        {"SchemaEntryName", kSearch, [](const SearchRequest&, ScriptedLdapServer::Reply&) {}, 1,
         Critical("Reading the schema of $SERVER failed: no attribute types could be read from cn=" + kHostileShown),
         300, "cn=" + kHostileText, {}},
        {"ClosedMidAnswer", kSearch,
         [](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
             reply.Send(Person(request.id, "c1"));
             reply.Close();
         },
         1, Critical("The connection to $SERVER ended in the middle of the answer: Can't contact LDAP server (-1)"),
         300},
        {"GarbageMidAnswer", kSearch,
         [](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
             // A message whose message id claims more octets than the message holds.
             reply.Send(Person(request.id, "g1")) && reply.Send(std::string("\x30\x05\x02\x08\x01\x02\x03", 7));
         },
         1, Critical("The connection to $SERVER ended in the middle of the answer: Decoding error (-4)"), 300},
        {"NoticeOfDisconnection", kSearch,
         [](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
             // An unsolicited notification (message id 0): the server is going away.
             constexpr std::uint8_t kResponseName = 0x8A;
             reply.Send(Person(request.id, "n1")) &&
                 reply.Send(ber::Message(0, ber::Tlv(ber::kExtendedResponse,
                                                     ber::Integer(52, ber::kEnumerated) + ber::OctetString("") +
                                                         ber::OctetString("shutting down " + kHostileText) +
                                                         ber::Tlv(kResponseName, "1.3.6.1.4.1.1466.20036"))));
         },
         1, Critical("The connection to $SERVER ended in the middle of the answer: Server is unavailable (52)"), 300,
         ScriptedLdapServer::kSchemaDN, ScriptedLdapServer::AttributeTypes(),
         // libldap leaks the notice (tests/lsan.supp); the suppression needs the whole stack.
         true},
    };
}

std::string WithServer(std::string text, const std::string& uri) {
    for (std::size_t at = text.find("$SERVER"); at != std::string::npos; at = text.find("$SERVER", at + uri.size()))
        text.replace(at, 7, uri);
    return text;
}

class HostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServer, EndsWithItsMessageHavingListedAndImportedNothing) {
    const HostileCase& c = GetParam();
    ScriptedLdapServer server(c.script, c.schemaDN, c.attributeTypes);
    CorvaneHost corvane({kPassword});
    corvane.Init(server.Address(), kBindDN, kBase, kPassword);
    const RunResult phone = corvane.Run({"config", "set", "PhoneAttr=telephoneNumber"});
    ASSERT_EQ(phone.status, 0) << Describe(phone);
    const TableRows before = CountRows(corvane.Database());

    Environment environment;
    if (c.fullStacks) {
        const char* options = std::getenv("ASAN_OPTIONS");
        environment["ASAN_OPTIONS"] = std::string(options ? options : "") + ":fast_unwind_on_malloc=0";
    }
    const auto start = std::chrono::steady_clock::now();
    const CorvaneHost::Measured measured = corvane.RunMeasured(c.command, environment);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const RunResult& run = measured.finished;
    const std::size_t peakMiB = static_cast<std::size_t>(measured.peakKilobytes) / 1024;
    std::cout << "[ figures  ] " << c.name << ": peak " << peakMiB << " MiB, " << seconds << " s\n";

    EXPECT_EQ(run.status, c.exitStatus) << Describe(run);
    EXPECT_EQ(run.err, WithServer(c.message, "ldap://" + server.Address()));
    EXPECT_EQ(run.out, "") << "something was listed";
    EXPECT_EQ(CountRows(corvane.Database()), before) << "something was imported";
    EXPECT_GT(peakMiB, 0u) << "no figure from /usr/bin/time";
    EXPECT_LT(peakMiB, c.peakMiB);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServer, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A value just under the largest message is listed, and the process holds
// it a few times at most on its way (the message, the row's text moved up to
// the result, the list's copy, the output), not once more for every step.
// Measured against the same search with a small value, so that what the
// process needs anyway (and the address sanitizer's own) does not count.
TEST(HostileServerHugeValue, IsListedHoldingItAFewTimesAtMost) {
    constexpr std::size_t kTimesAtMost = 7;
    const auto peakMiBWith = [](std::size_t valueBytes) {
        ScriptedLdapServer server([&](const SearchRequest& request, ScriptedLdapServer::Reply& reply) {
            reply.Send(Person(request.id, "h1", std::string(valueBytes, 'H'))) && reply.Send(Done(request.id));
        });
        CorvaneHost corvane({kPassword});
        corvane.Init(server.Address(), kBindDN, kBase, kPassword);
        const auto start = std::chrono::steady_clock::now();
        const CorvaneHost::Measured measured = corvane.RunMeasured(kSearch);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const RunResult& run = measured.finished;
        const std::size_t peakMiB = static_cast<std::size_t>(measured.peakKilobytes) / 1024;
        std::cout << "[ figures  ] value of " << valueBytes << " bytes: peak " << peakMiB << " MiB, " << seconds
                  << " s\n";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        pugi::xml_document document;
        EXPECT_TRUE(document.load_string(run.out.c_str()));
        EXPECT_EQ(ResultIds(document), std::vector<std::string>{"h1"});
        EXPECT_EQ(std::string(document.child("Results").child("Result").child_value("FirstName")).size(), valueBytes);
        EXPECT_GT(peakMiB, 0u) << "no figure from /usr/bin/time";
        return peakMiB;
    };
    const std::size_t small = peakMiBWith(10);
    const std::size_t huge = peakMiBWith(kHugeValueBytes);
    EXPECT_LT(huge - std::min(huge, small), kTimesAtMost * kHugeValueBytes / kMiB);
}

}  // namespace
