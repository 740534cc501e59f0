// The person search from the host's criteria to the result list document.

#include "SearchTestSupport.h"

#include "directory/LDAPDirectorySearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv::test {
namespace {

// Compared exactly with the text of the box shown when the plug-in is not configured, with the
// doubled word as it stands.
const std::string kNotConfigured =
    "LDAP Name Importer has has not been configured. Please configure your LDAP settings in Administration.";

// One row for the fake directory; sAMAccountName carries the id that ListedIds reads back from
// each PersonNo.
Row Person(const std::string& id, const std::string& first, const std::string& last) {
    return {Text("sAMAccountName", id), Text("givenName", first), Text("sn", last),
            Text("streetAddress", "1 Main St")};
}

// Collects the PersonNo text of each Result child of the root in document order, so tests check
// both which entries were listed and in what order.
std::vector<std::string> ListedIds(const pugi::xml_document& document) {
    std::vector<std::string> ids;
    for (pugi::xml_node result : document.document_element().children("Result"))
        ids.push_back(result.child("PersonNo").text().get());
    return ids;
}

// Each test starts from a configured plug-in with the last name Smith as its only criterion; tests
// that change f.prefs call f.Configure() again before searching.
class FindRecordsTest : public testing::Test {
protected:
    SearchFixture f;
    std::shared_ptr<FakePersonSearchParams> params = std::make_shared<FakePersonSearchParams>();

    void SetUp() override {
        f.Configure();
        params->lastName = "Smith";
    }

    // A null document means no list, which the tests pair with the message that was or was not
    // shown.
    std::shared_ptr<pugi::xml_document> Find() { return f.plugin->FindRecords(params); }

    // Exactly one box must have been shown, with this text, the critical icon and no caption.
    void ExpectOneCriticalBox(const std::string& text) {
        const auto boxes = f.messages->messages();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].icon, MessageIcon::Critical);
        EXPECT_FALSE(boxes[0].caption.has_value());
    }
};

TEST_F(FindRecordsTest, ListsEntriesInTheDirectorysOrder) {
    // The ids are not in sorted order, so expecting "zed", "amy", "kim" shows that the list keeps
    // the directory's order and does not sort.
    f.directory->rows = {Person("zed", "Zoe", "Smith"), Person("amy", "Amy", "Smith"), Person("kim", "Kim", "Smith")};

    const auto document = Find();

    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->document_element().name(), "Results");
    EXPECT_EQ(ListedIds(*document), (std::vector<std::string>{"zed", "amy", "kim"}));
    EXPECT_TRUE(f.messages->messages().empty());
}

TEST_F(FindRecordsTest, LeavesOutEntriesWhoseIdTheListCannotCarry) {
    // Listed as "ctlx" or "two lines" the first three would open other entries.
    f.directory->rows = {Person("ctl\x01x", "A", "Smith"), Person("two\r\nlines", "B", "Smith"),
                         Person("   ", "C", "Smith"), Person("ctlx", "D", "Smith")};

    const auto document = Find();

    ASSERT_NE(document, nullptr);
    // Only "ctlx" remains: an id with a control character, with a line break or made only of
    // blanks drops its entry without any message.
    EXPECT_EQ(ListedIds(*document), (std::vector<std::string>{"ctlx"}));
    EXPECT_TRUE(f.messages->messages().empty());
}

TEST_F(FindRecordsTest, SendsTheSettingsAndFilterToTheDirectory) {
    f.prefs->SetText("SSNAttr", "sn");  // named twice: requested twice
    f.Configure();
    f.directory->rows = {Person("amy", "Amy", "Smith")};  // found: no base entry read follows

    Find();

    ASSERT_EQ(f.directory->requests.size(), 1u);
    const DirectoryRequest& request = f.directory->requests[0];
    EXPECT_EQ(request.serverAddress, "dc1.example.com:389");
    EXPECT_EQ(request.baseDN, "cn=Users,dc=example,dc=com");
    // The single last-name criterion becomes one sn term inside an AND.
    EXPECT_EQ(request.filter, "(&(sn=Smith))");
    EXPECT_EQ(request.bindDN, "cn=reader,dc=example,dc=com");
    EXPECT_EQ(request.bindPassword, "s3cret");
    // The attributes come in a fixed order, with the extra sn from SSNAttr appended at the end and
    // not merged with the first one.
    EXPECT_EQ(request.attributes,
              (std::vector<std::string>{"sAMAccountName", "givenName", "sn", "telephoneNumber",
                                        "facsimileTelephoneNumber", "mobile", "mail", "streetAddress", "l", "st",
                                        "postalCode", "employeeID", "sn"}));
    EXPECT_EQ(request.scope, DirectoryScope::Subtree);
    EXPECT_EQ(request.timeoutSeconds, 30);
    EXPECT_FALSE(request.secureAuthentication);
}

TEST_F(FindRecordsTest, LeavesOutImportedEntries) {
    // This mapping row links person 7 to the LDAP id "amy", which marks amy as already imported.
    f.host->database().AddMappingRow(7, "amy");
    f.directory->rows = {Person("zed", "Zoe", "Smith"), Person("amy", "Amy", "Smith"), Person("kim", "Kim", "Smith")};

    const auto document = Find();

    ASSERT_NE(document, nullptr);
    EXPECT_EQ(ListedIds(*document), (std::vector<std::string>{"zed", "kim"}));
    // One mapping lookup per entry, each through its own data access object.
    std::vector<std::string> conditions;
    for (const auto& call : f.host->database().Calls())
        if (call.operation == "LookupValue") conditions.push_back(call.conditions.at(0));
    EXPECT_EQ(conditions, (std::vector<std::string>{"LdapId = 'zed'", "LdapId = 'amy'", "LdapId = 'kim'"}));
    // Three data access objects, one for each entry looked up, including the one found to be
    // imported.
    EXPECT_EQ(f.host->DataAccessCount(), 3);
}

TEST_F(FindRecordsTest, AllImportedGivesTheBareResults) {
    f.host->database().AddMappingRow(7, "amy");
    f.directory->rows = {Person("amy", "Amy", "Smith")};

    const auto document = Find();

    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->document_element().name(), "Results");
    // When every entry is already imported, the root has no children, which is the same as when
    // nothing matched.
    EXPECT_FALSE(document->document_element().first_child());
}

TEST_F(FindRecordsTest, NothingFoundGivesTheBareResults) {
    // No rows are given to the fake directory here; the result is still a document, not null, and
    // no message is shown.
    const auto document = Find();

    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->document_element().name(), "Results");
    EXPECT_FALSE(document->document_element().first_child());
    EXPECT_TRUE(f.messages->messages().empty());
}

TEST_F(FindRecordsTest, NotConfiguredShowsTheMessageAndNeverAsksTheDirectory) {
    // A fresh set of settings replaces f.prefs before IsConfigured is cleared, and Configure hands
    // that store to the plug-in.
    f.prefs = ExampleSettings();
    f.prefs->SetFlag("IsConfigured", false);
    f.Configure();

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox(kNotConfigured);
    EXPECT_TRUE(f.directory->requests.empty());
}

TEST_F(FindRecordsTest, IsConfiguredAbsentCountsAsNotConfigured) {
    auto prefs = std::make_shared<FakePreferenceStore>();
    // An empty store has no IsConfigured flag at all, and the plug-in treats it as false.
    f.plugin->Configure(prefs);

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox(kNotConfigured);
    EXPECT_TRUE(f.directory->requests.empty());
}

TEST_F(FindRecordsTest, ReadsIsConfiguredFromTheStoreAtEveryCall) {
    f.prefs->SetFlag("IsConfigured", false);  // as the settings window would, without a new Configure

    // Null, although SetUp configured the plug-in: the flag is read again from the store at every
    // call.
    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox(kNotConfigured);
}

TEST_F(FindRecordsTest, WithoutConfigureReportsAnErrorAndNoDocument) {
    // This plug-in never has Configure called; only a critical box with some text is required, not
    // any given wording.
    auto plugin = std::make_shared<MIPersonSearch>(f.host);
    plugin->SetDirectoryClient(f.directory);

    EXPECT_EQ(plugin->FindRecords(params), nullptr);
    const auto boxes = f.messages->messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, MessageIcon::Critical);
    EXPECT_FALSE(boxes[0].text.empty());
    EXPECT_TRUE(f.directory->requests.empty());
}

TEST_F(FindRecordsTest, NoCriteriaMeansNoQueryNoMessageNoDocument) {
    params = std::make_shared<FakePersonSearchParams>();
    // Fresh params carry no last name, and the state is empty text, so there is no criterion: the
    // plug-in sends no query, shows no message and returns null.
    params->state = "";

    EXPECT_EQ(Find(), nullptr);
    EXPECT_TRUE(f.messages->messages().empty());
    EXPECT_TRUE(f.directory->requests.empty());
}

TEST_F(FindRecordsTest, PhoneWithoutPhoneSettingsMeansNoQuery) {
    // With all three phone attribute settings blank, a phone number has nothing to search on and
    // counts as no criterion.
    for (const char* key : {"PhoneAttr", "Phone2Attr", "Phone3Attr"}) f.prefs->SetText(key, "");
    f.Configure();
    params = std::make_shared<FakePersonSearchParams>();
    params->phoneNo = "5551234567";

    EXPECT_EQ(Find(), nullptr);
    EXPECT_TRUE(f.messages->messages().empty());
    EXPECT_TRUE(f.directory->requests.empty());
}

TEST_F(FindRecordsTest, BindRefusedShowsTheBindErrorAndNoDocument) {
    // PermissionDenied gets the fixed bind message, which names the server from the settings; the
    // client's own text "Invalid credentials" is not shown.
    f.directory->failOnSearch = Error(directory_failure::PermissionDenied, "LDAP client", "Invalid credentials");

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox(
        "Could not bind to LDAP directory at dc1.example.com:389. Check Bind Username and Bind Password and "
        "verify that the bind user has permission to access the LDAP directory.");
}

TEST_F(FindRecordsTest, KerberosSendsThePrincipalAndKeytabButNoPassword) {
    // With Kerberos, the bind username goes out as the principal in bindDN together with the
    // keytab path, and the password is left empty.
    f.prefs->SetText("BindMethod", "kerberos");
    f.prefs->SetText("BindUsername", "svc-corvane@EXAMPLE.COM");
    f.prefs->SetText("KeytabFile", "/etc/corvane/svc.keytab");
    f.Configure();
    f.directory->rows = {Person("amy", "Amy", "Smith")};

    Find();

    ASSERT_EQ(f.directory->requests.size(), 1u);
    const DirectoryRequest& request = f.directory->requests[0];
    EXPECT_EQ(request.bindMethod, BindMethod::Kerberos);
    EXPECT_EQ(request.bindDN, "svc-corvane@EXAMPLE.COM");
    EXPECT_EQ(request.keytabFile, "/etc/corvane/svc.keytab");
    EXPECT_EQ(request.bindPassword, "");
}

TEST_F(FindRecordsTest, KerberosFailureIsTheBindErrorWithItsReason) {
    // Written here as "Kerberos" and above as "kerberos": both spellings are accepted, and the
    // client's reason is appended after the bind sentence.
    f.prefs->SetText("BindMethod", "Kerberos");
    f.Configure();
    f.directory->failOnSearch = Error(directory_failure::AuthenticationFailed, "LDAP client",
                                 "Kerberos: the keytab file \"/k\" does not exist. Check the Keytab file setting.");

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox("Could not bind to LDAP directory at dc1.example.com:389. Kerberos: the keytab file \"/k\" "
                         "does not exist. Check the Keytab file setting.");
}

TEST_F(FindRecordsTest, UnknownBindMethodIsReportedWithoutAskingTheDirectory) {
    // An unrecognised bind method is rejected before any request is built, so the directory is
    // never asked.
    f.prefs->SetText("BindMethod", "NTLM");
    f.Configure();

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox("The bind method \"NTLM\" is not known: the BindMethod setting takes Simple or Kerberos.");
    EXPECT_TRUE(f.directory->requests.empty());
}

TEST_F(FindRecordsTest, OtherDirectoryErrorShowsItsOwnDescription) {
    // An error number that the plug-in has no message of its own for shows the directory's
    // description unchanged.
    f.directory->failOnSearch = Error(-7, "LDAP client", "Timed out (server did not answer)");

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox("Timed out (server did not answer)");
}

// The entries before the failure were already looked up and listed; the list
// goes with the failure, and the message is the directory's as ever.
TEST_F(FindRecordsTest, DirectoryFailingAfterListedEntriesDropsTheListAndShowsTheDirectoryMessage) {
    f.directory->rows = {Person("zed", "Zoe", "Smith"), Person("amy", "Amy", "Smith"), Person("kim", "Kim", "Smith")};
    // The rows before the failure point are read and listed first, then reading fails; the partly
    // filled list is discarded.
    f.directory->failAtRow = 2;
    f.directory->failWhileReading = Error(directory_failure::GeneralFailure, "LDAP client", "Size limit exceeded (4)");

    EXPECT_EQ(Find(), nullptr);
    // The fixed read-failure text is followed by the server, base DN, filter and requested
    // attributes, each on its own CRLF-separated line; sn appears once because SSNAttr is
    // unchanged here.
    ExpectOneCriticalBox(
        "LDAP search failed to read one or attributes from the directory. Verify that your attribute mappings are "
        "correct in Administration.\r\n\r\n  Server: dc1.example.com:389\r\n  Base DN: cn=Users,dc=example,dc=com"
        "\r\n  Search filter: (&(sn=Smith))\r\n  Attributes requested: sAMAccountName,givenName,sn,telephoneNumber,"
        "facsimileTelephoneNumber,mobile,mail,streetAddress,l,st,postalCode,employeeID");
}

// A list that would grow past what one search may hold ends the search at
// once: nothing is listed, and the message says what grew too large.
TEST_F(FindRecordsTest, AListGrowingPastTheSearchMemoryCeilingEndsTheSearchListingNothing) {
    // One hundred rows go far past the ceiling set on the next line.
    for (int n = 0; n < 100; ++n) f.directory->rows.push_back(Person("p" + std::to_string(n), "Ann", "Smith"));
    f.plugin->SetSearchMemoryCeiling(40'960);  // about 20 results

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox(
        "The answer to this search is too large: the result list would take more than 40960 bytes of memory, the "
        "most one search may hold. Narrow the search so that fewer or smaller entries match.");

    // Clears the first box so that the second search starts with no messages.
    f.messages->clear();
    // The first ten rows stay under the same ceiling, so the same plug-in lists them all: hitting
    // the ceiling ends one search without blocking later ones.
    f.directory->rows.resize(10);
    const auto document = Find();
    ASSERT_NE(document, nullptr) << "a list well under the ceiling";
    EXPECT_EQ(ListedIds(*document).size(), 10u);
}

TEST_F(FindRecordsTest, MappingTableErrorDropsThePartlyFilledDocument) {
    f.directory->rows = {Person("zed", "Zoe", "Smith"), Person("amy", "Amy", "Smith")};
    // With the table dropped, the mapping lookup fails after the directory has answered, and the
    // message must name that table.
    f.host->database().DropMappingTable();

    EXPECT_EQ(Find(), nullptr);
    const auto boxes = f.messages->messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, MessageIcon::Critical);
    EXPECT_NE(boxes[0].text.find("LdapPersonSearch_MappingTable"), std::string::npos) << boxes[0].text;
}

TEST_F(FindRecordsTest, UnknownStateShowsTheLookupFailure) {
    // A state number the lookup does not know gives "Invalid use of Null", and no query is sent.
    params->state = std::int32_t{999};

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox("Invalid use of Null");
    EXPECT_TRUE(f.directory->requests.empty());
}

TEST_F(FindRecordsTest, EntryWithoutTheUniqueIdFieldFails) {
    // This row has no sAMAccountName, the field that supplies each entry's id.
    f.directory->rows = {{Text("givenName", "Amy"), Text("sn", "Smith"), Text("streetAddress", "")}};

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox("Invalid procedure call or argument");
}

TEST_F(FindRecordsTest, EmptyMultiValuedLastNameFails) {
    // sn is present but holds no values, so reading its first value fails.
    f.directory->rows = {{Text("sAMAccountName", "amy"), Text("givenName", "Amy"), Values("sn", {}),
                          Text("streetAddress", "")}};

    EXPECT_EQ(Find(), nullptr);
    ExpectOneCriticalBox("Subscript out of range");
}

}  // namespace
}  // namespace corv::test
