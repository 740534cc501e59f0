// corvane search against slapd: the result list in the server's order, imported
// entries left out, the cases that answer with no document, and the document's
// text as XML tools read it.

#include "DirectoryHostTest.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace corv::test {
namespace {

// Fixture for running the search command end to end. The helpers run it, parse its XML, and ask
// ldapsearch directly, so that the expected order of the results comes from the server and not
// from the test.
class SearchEndToEnd : public DirectoryHostTest {
protected:
    // The search's result document; fails the test when there is none.
    pugi::xml_document SearchXml(std::vector<std::string> criteria) {
        // Puts "search --format xml" in front so that callers pass only the search options. The
        // vector is taken by value, so this insert leaves the caller's list alone.
        criteria.insert(criteria.begin(), {"search", "--format", "xml"});
        const RunResult r = Corvane(criteria);
        pugi::xml_document document;
        // These are EXPECT checks, not ASSERT checks, because gtest's ASSERT macros need a void
        // function. On a failure the possibly empty document is still returned, so the caller's
        // checks fail in turn.
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.err, "") << Describe(r);
        const auto parsed = document.load_string(r.out.c_str());
        EXPECT_TRUE(parsed) << parsed.description() << "\n" << r.out;
        return document;
    }

    // Collects the PersonNo text of each Result under Results, in document order. pugixml gives an
    // empty string for a Result with no PersonNo, so such an entry still takes its place in the
    // list.
    static std::vector<std::string> PersonNos(const pugi::xml_document& document) {
        std::vector<std::string> keys;
        for (const pugi::xml_node result : document.child("Results").children("Result"))
            keys.push_back(result.child_value("PersonNo"));
        return keys;
    }

    // True only when the root element is Results with no child, no attribute and no node after it.
    // This is the shape a search returns when it finds nothing to list.
    static bool IsBareResults(const pugi::xml_document& document) {
        const pugi::xml_node results = document.document_element();
        return std::string(results.name()) == "Results" && !results.first_child() &&
               !results.first_attribute() && !results.next_sibling();
    }

    // The unique ids that ldapsearch lists for a filter below this test's unit,
    // in its order. The plug-in asks for pages, and so does this request: the
    // server may order an unpaged answer differently (by name, for one).
    std::vector<std::string> ServerOrder(const std::string& filter) {
        // ldapsearch's output is sent to a file in the test's folder and read back after the shell
        // command ends.
        const std::string out = folder.file("ldapsearch.out").string();
        // -LLL drops LDIF comments and the version line. "pr=100/noprompt" pages by 100 entries
        // without stopping between pages. Only sAMAccountName is asked for.
        const std::string command = std::string(CORV_LDAPSEARCH) + " -LLL -x -E pr=100/noprompt -H " + Server().Uri() + " -D '" +
                                    SlapdServer::BindDN() + "' -w '" + SlapdServer::BindPassword() + "' -b '" +
                                    Unit() + "' '" + filter + "' sAMAccountName > " + out;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream lines(out);
        std::vector<std::string> ids;
        // rfind(..., 0) == 0 is a prefix test. 16 is the length of "sAMAccountName: ", so
        // "sAMAccountName: k-30" yields "k-30". The tests compare these ids with the PersonNo
        // values.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("sAMAccountName: ", 0) == 0) ids.push_back(line.substr(16));
        return ids;
    }
};

TEST_F(SearchEndToEnd, ListsEntriesInTheServersOrderAsATable) {
    // Added neither in key nor in name order.
    AddPerson("k-30", {{"givenName", {"Ann"}}, {"sn", {"Smith"}}, {"street", {"1 Elm St\r\nFlat 2"}}});
    AddPerson("k-10", {{"givenName", {"Bob"}}, {"sn", {"Smythe"}}});
    AddPerson("k-20", {{"givenName", {"Cy"}}, {"sn", {"Smart"}}, {"street", {"9 Oak Rd"}}});
    AddPerson("k-40", {{"givenName", {"Di"}}, {"sn", {"Jones"}}});

    // Only the three Sm* surnames should match; Jones should not. The size assertion also guards
    // the expected[i] indexing further down.
    const std::vector<std::string> expected = ServerOrder("(sn=Sm*)");
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(PersonNos(SearchXml({"--last-name", "Sm*"})), expected);

    // Without --format the output is a text table. Each column is padded to its header's width
    // plus two spaces, e.g. "Ann" becomes "Ann" and 8 spaces, to fill 11 characters.
    const RunResult table = Corvane({"search", "--last-name", "Sm*"});
    ASSERT_EQ(table.status, 0) << Describe(table);
    std::istringstream lines(table.out);
    std::string header;
    std::getline(lines, header);
    EXPECT_EQ(header, "PersonNo  FirstName  LastName  Address");
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 3u) << table.out;
    // Rows are looked up by key because their order is whatever the server gave. A row with no
    // address has no trailing blanks. The CR LF shows as the two characters backslash and n, and
    // the CR is dropped.
    const std::map<std::string, std::string> byKey{{"k-30", "k-30      Ann        Smith     1 Elm St\\nFlat 2"},
                                                   {"k-10", "k-10      Bob        Smythe"},
                                                   {"k-20", "k-20      Cy         Smart     9 Oak Rd"}};
    // byKey.at throws if the server listed a key that is not among the three expected.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], byKey.at(expected[i]));
}

TEST_F(SearchEndToEnd, LeavesOutImportedEntriesUntilNoneIsLeft) {
    for (const char* key : {"p-1", "p-2", "p-3"}) AddPerson(key, {{"givenName", {"Pat"}}, {"sn", {"Lee"}}});
    const std::vector<std::string> all = ServerOrder("(sn=Lee)");
    ASSERT_EQ(all.size(), 3u);

    // Opening the middle entry of the server's order checks two things: the opened entry is left
    // out, and the remaining two keep their relative order.
    ASSERT_EQ(Corvane({"open", all[1]}).status, 0);
    EXPECT_EQ(PersonNos(SearchXml({"--last-name", "Lee"})), (std::vector<std::string>{all[0], all[2]}));

    ASSERT_EQ(Corvane({"open", all[0]}).status, 0);
    ASSERT_EQ(Corvane({"open", all[2]}).status, 0);
    // With every match opened, the search still succeeds. The XML is a bare Results element and
    // the table is only its header line.
    EXPECT_TRUE(IsBareResults(SearchXml({"--last-name", "Lee"})));
    const RunResult table = Corvane({"search", "--last-name", "Lee"});
    EXPECT_EQ(table.status, 0) << Describe(table);
    EXPECT_EQ(table.out, "PersonNo  FirstName  LastName  Address\n");
}

TEST_F(SearchEndToEnd, FindingNothingIsTheBareResultList) {
    AddPerson("n-1", {{"sn", {"Brown"}}});
    // A search that matches nothing exits 0 with the bare list; SearchXml checks the status and
    // that standard error is empty.
    EXPECT_TRUE(IsBareResults(SearchXml({"--last-name", "Nobody"})));
}

TEST_F(SearchEndToEnd, StateCodeBecomesItsValueNumberAndBackAgain) {
    AddPerson("s-tx", {{"sn", {"Gray"}}, {"st", {"TX"}}});
    AddPerson("s-ca", {{"sn", {"Gray"}}, {"st", {"CA"}}});
    // The lowercase "tx" selects the TX entry, so the state code is matched regardless of case.
    EXPECT_EQ(PersonNos(SearchXml({"--last-name", "Gray", "--state", "tx"})), std::vector<std::string>{"s-tx"});

    // The connection count is taken before the run. The unknown code must be rejected with exit
    // status 2 before any connection is opened.
    const long mark = ConnectionMark();
    const RunResult unknown = Corvane({"search", "--last-name", "Gray", "--state", "XX"});
    EXPECT_EQ(unknown.status, 2) << Describe(unknown);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "corvane: unknown state code 'XX' (code table 59 has no such code)\n");
    EXPECT_EQ(ConnectionsSince(mark), 0);
}

// Searches that answer with no document.
struct NoDocumentCase {
    // Used both for the test's name and by PrintTo.
    const char* name;
    std::vector<std::string> args;
    // Runs after the shared Stone entry is added and before the search.
    std::function<void(DirectoryHostTest&)> prepare;
    std::string err;  // "$SERVER" stands for the server's address
    // Whether at least one connection is expected during the run. Only whether connections
    // happened is compared, not how many.
    bool contactsServer;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const NoDocumentCase& c, std::ostream* out) { *out << c.name; }

class SearchWithoutDocument : public SearchEndToEnd, public ::testing::WithParamInterface<NoDocumentCase> {};

TEST_P(SearchWithoutDocument, ShowsOnlyItsMessageAndExitsWithOne) {
    const NoDocumentCase& c = GetParam();
    AddPerson("x-1", {{"givenName", {"Eve"}}, {"sn", {"Stone"}}});
    c.prepare(*this);

    const long mark = ConnectionMark();
    const RunResult r = Corvane(c.args);
    // Every case exits 1 with nothing on standard output. For the blank-criteria and phone cases
    // standard error must be empty as well.
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
    std::string expected = c.err;
    // Only the first "$SERVER" is replaced; 7 is its length.
    if (const auto at = expected.find("$SERVER"); at != std::string::npos)
        expected.replace(at, 7, Server().Address());
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(ConnectionsSince(mark) > 0, c.contactsServer);
}

// The last argument names each instance after its case, so the names must stay valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchWithoutDocument,
    ::testing::Values(
        NoDocumentCase{"NotConfigured",
                       {"search", "--last-name", "Stone"},
                       [](DirectoryHostTest& t) { t.SetFlag("IsConfigured", false); },
                       "critical: LDAP Name Importer has has not been configured. Please configure your LDAP "
                       "settings in Administration.\n",
                       false},
        NoDocumentCase{"EveryCriterionBlank",
                       {"search", "--first-name", "", "--last-name", "", "--city", "", "--state", "", "--phone", ""},
                       [](DirectoryHostTest&) {},
                       "",
                       false},
        NoDocumentCase{"PhoneWithoutPhoneAttributes",
                       {"search", "--phone", "5551234567"},
                       [](DirectoryHostTest& t) {
                           // Blanking all three phone attribute names leaves the search no
                           // attribute to match a phone number against.
                           for (const char* key : {"PhoneAttr", "Phone2Attr", "Phone3Attr"}) t.SetText(key, "");
                       },
                       "",
                       false},
        NoDocumentCase{"WrongBindPassword",
                       {"search", "--last-name", "Stone"},
                       [](DirectoryHostTest& t) { t.SetText("BindPassword", "not-the-password"); },
                       "critical: Could not bind to LDAP directory at $SERVER. Check Bind Username and Bind "
                       "Password and verify that the bind user has permission to access the LDAP directory.\n",
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each surname tests one case. The first covers quotes and the second XML markup characters. The
// third has several values, of which only the first is shown. The fourth has a control character,
// which is dropped. The fifth is UTF-8 text.
TEST_F(SearchEndToEnd, ResultTextEqualsTheDirectoryValue) {
    struct Name {
        const char* key;
        std::vector<std::string> sn;
        std::string shown;
    };
    // "\x01" "cd" is split because a hex escape takes every following hex digit, so "\x01cd" would
    // be read as one escape.
    const std::vector<Name> names{
        {"t-quote", {"O'Brien"}, "O'Brien"},
        {"t-markup", {"A & B <C>"}, "A & B <C>"},
        {"t-multi", {"Smith", "Smythe"}, "Smith"},
        {"t-control", {"Ab\x01" "cd"}, "Abcd"},
        {"t-utf8", {"Öztürk \"Jr\""}, "Öztürk \"Jr\""},
    };
    for (const Name& name : names) AddPerson(name.key, {{"givenName", {"Tess"}}, {"sn", name.sn}});

    const pugi::xml_document document = SearchXml({"--first-name", "Tess"});
    std::map<std::string, std::string> shown;
    // Keyed by PersonNo so that the server's order does not matter. The size check makes sure all
    // five keys came back.
    for (const pugi::xml_node result : document.child("Results").children("Result"))
        shown[result.child_value("PersonNo")] = result.child_value("LastName");
    ASSERT_EQ(shown.size(), names.size());
    for (const Name& name : names) EXPECT_EQ(shown[name.key], name.shown) << name.key;
}

TEST_F(SearchEndToEnd, XmlOutputIsAWellFormedDocumentForXmllint) {
    AddPerson("w-1", {{"givenName", {"Al & <Bo>"}}, {"sn", {"Smith"}}, {"street", {"1 A St\r\nB"}}});
    AddPerson("w-2", {{"givenName", {"Cy"}}, {"sn", {"Sm\x07ythe", "Other"}}});
    AddPerson("w-3", {{"givenName", {"Di"}}, {"sn", {"Smart's"}}});

    const RunResult r = Corvane({"search", "--last-name", "Sm*", "--format", "xml"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    const auto file = folder.file("results.xml");
    // The output is written in binary so that its bytes reach xmllint unchanged.
    std::ofstream(file, std::ios::binary) << r.out;
    // --noout makes xmllint print only problems; 2>&1 captures those in the pipe too.
    const std::string lint = std::string(CORV_XMLLINT) + " --noout '" + file.string() + "' 2>&1";
    std::string complaints;
    FILE* pipe = ::popen(lint.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) complaints += buffer;
    // The run needs a zero exit status and no output at all. Afterwards the same search is also
    // parsed by pugixml, including the entries with a control character, markup and an apostrophe.
    EXPECT_EQ(::pclose(pipe), 0) << complaints << "\n" << r.out;
    EXPECT_EQ(complaints, "");
    EXPECT_EQ(PersonNos(SearchXml({"--last-name", "Sm*"})).size(), 3u);
}

}  // namespace
}  // namespace corv::test
