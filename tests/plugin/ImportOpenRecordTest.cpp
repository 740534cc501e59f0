// Opening a search result: the mapping table, the directory query, the save
// outcome and what the user is told.

#include "ImportFixture.h"

#include "directory/LDAPDirectorySearch.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corv::test {
namespace {

// The plug-in's fixed message texts, compared whole.
constexpr const char* kNotFound = "Record not found. It may have been recently deleted.";
constexpr const char* kAmbiguous = "This record is ambiguous. There are similar records in the LDAP directory.";
constexpr const char* kNotSaved = "Could not save record.";

// The directory is set to fail on any search, so a query would surface as an error; a key already
// in the mapping table is instead answered with its stored person number, as a 32-bit integer,
// with no query, no new person and no message.
TEST(ImportOpenRecord, MappedKeyIsAnsweredFromTheTableAlone) {
    ImportFixture f;
    f.host->database().AddMappingRow(77, kKey);
    f.directory->failOnSearch = Error(directory_failure::ObjectNotFound, "LDAP client", "Can't contact LDAP server");

    const Variant answer = f.plugin->OpenRecord(kKey);

    EXPECT_EQ(answer.type(), VarType::Int32);
    EXPECT_EQ(answer.text(), "77");
    EXPECT_TRUE(f.directory->requests.empty());
    EXPECT_TRUE(f.host->CreatedPersons().empty());
    EXPECT_TRUE(f.messages->messages().empty());
}

// The first open makes one directory query with the configured connection, saves once and inserts
// one mapping row; the second open is answered from that row.
TEST(ImportOpenRecord, NewEntryIsSavedAndMappedOnce) {
    ImportFixture f;

    const Variant answer = f.Open({ImportFixture::Jsmith()});

    EXPECT_EQ(answer.text(), "1001");
    ASSERT_EQ(f.directory->requests.size(), 1u);
    const DirectoryRequest& request = f.directory->requests[0];
    EXPECT_EQ(request.filter, "(sAMAccountName=jsmith)");
    EXPECT_EQ(request.serverAddress, "dc1.example.com:389");
    EXPECT_EQ(request.baseDN, "cn=Users,dc=example,dc=com");
    EXPECT_EQ(request.bindDN, "cn=reader,dc=example,dc=com");
    EXPECT_EQ(request.bindPassword, "s3cret");
    EXPECT_FALSE(request.secureAuthentication);
    // The standard mapped attributes come first, ending with the SSN and student-id attributes the
    // fixture configures.
    EXPECT_EQ(request.attributes,
              (std::vector<std::string>{"sAMAccountName", "givenName", "sn", "telephoneNumber",
                                        "facsimileTelephoneNumber", "mobile", "mail", "streetAddress", "l", "st",
                                        "postalCode", "employeeID", "ssn", "studentID"}));

    EXPECT_EQ(f.person->SaveCount(), 1);
    // The only executed statement is the insert, with the person number and the key quoted as
    // text.
    EXPECT_EQ(f.ExecutedStatements(),
              (std::vector<std::string>{
                  "INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (1001,'jsmith')"}));
    EXPECT_TRUE(f.messages->messages().empty());

    // The second opening takes the mapping row: no second query, no second person.
    const Variant again = f.plugin->OpenRecord(kKey);
    EXPECT_EQ(again.text(), "1001");
    EXPECT_EQ(f.directory->requests.size(), 1u);
    EXPECT_EQ(f.host->CreatedPersons().size(), 1u);
}

// With no matching entry the answer is empty and one information message without a caption is
// shown; nothing is created or inserted.
TEST(ImportOpenRecord, MissingEntryIsReportedAsNotFound) {
    ImportFixture f;

    const Variant answer = f.Open({});

    EXPECT_TRUE(answer.isEmpty());
    ASSERT_EQ(f.messages->messages().size(), 1u);
    EXPECT_EQ(f.messages->messages()[0].text, kNotFound);
    EXPECT_EQ(f.messages->messages()[0].icon, MessageIcon::Information);
    // Nullopt means no caption was given.
    EXPECT_EQ(f.messages->messages()[0].caption, std::nullopt);
    EXPECT_TRUE(f.host->CreatedPersons().empty());
    EXPECT_TRUE(f.ExecutedStatements().empty());
}

// The second entry differs only in its first name, so two matches are rejected by count alone,
// with a critical message and nothing created.
TEST(ImportOpenRecord, TwoEntriesAreAmbiguous) {
    ImportFixture f;

    const Variant answer = f.Open({ImportFixture::Jsmith(), ImportFixture::Jsmith({Text("givenName", "Jane")})});

    EXPECT_TRUE(answer.isEmpty());
    ASSERT_EQ(f.messages->messages().size(), 1u);
    EXPECT_EQ(f.messages->messages()[0].text, kAmbiguous);
    EXPECT_EQ(f.messages->messages()[0].icon, MessageIcon::Critical);
    EXPECT_EQ(f.messages->messages()[0].caption, std::nullopt);
    EXPECT_TRUE(f.host->CreatedPersons().empty());
    EXPECT_TRUE(f.ExecutedStatements().empty());
}

// The key must select one entry literally: every filter special character is
// escaped, "*" included, while the mapping table sees the key as it came.
class ImportOpenRecordKeys : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

// With an empty directory the search returns nothing; the test checks the first request's filter,
// and that the first database call, SqlText, receives the key exactly as passed.
TEST_P(ImportOpenRecordKeys, KeyIsEscapedInTheFilterOnly) {
    const auto& [key, filter] = GetParam();
    ImportFixture f;

    f.Open({}, Variant(key));

    // Nothing found: the read of the base entry follows the search.
    ASSERT_EQ(f.directory->requests.size(), 2u);
    EXPECT_EQ(f.directory->requests[0].filter, filter);
    ASSERT_FALSE(f.host->database().Calls().empty());
    EXPECT_EQ(f.host->database().Calls()[0].operation, "SqlText");
    EXPECT_EQ(f.host->database().Calls()[0].text, key);
}

// Special characters appear in lower-case hex in these filters; the NUL case is built with an
// explicit length so the key keeps its embedded zero, and an apostrophe or non-ASCII letter passes
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    , ImportOpenRecordKeys,
    ::testing::Values(std::pair<std::string, std::string>{"*", "(sAMAccountName=\\2a)"},
                      std::pair<std::string, std::string>{"j*", "(sAMAccountName=j\\2a)"},
                      std::pair<std::string, std::string>{"a(b)c\\d", "(sAMAccountName=a\\28b\\29c\\5cd)"},
                      std::pair<std::string, std::string>{std::string("x\0y", 3), "(sAMAccountName=x\\00y)"},
                      std::pair<std::string, std::string>{"O'Brien é", "(sAMAccountName=O'Brien é)"}));

// A binary id is listed as the text of its bytes; the filter asserts the
// bytes, each escaped, and the mapping table keeps the text.
struct BinaryKeyCase {
    const char* name;
    const char* attribute;
    // Tells the fake directory how values of this attribute are held, so the key text must be read
    // back into bytes of that form.
    ValueForm form;
    // The id as text, the way search results list it and the mapping table stores it.
    const char* key;
    // The whole filter expected for that key.
    const char* filter;
};

// Prints only the case name in gtest output.
void PrintTo(const BinaryKeyCase& c, std::ostream* out) { *out << c.name; }

class ImportOpenRecordBinaryKeys : public ::testing::TestWithParam<BinaryKeyCase> {};

// The entry carries the key text in the chosen attribute so the fake search can match it; the
// insert must still store the text, not the bytes.
TEST_P(ImportOpenRecordBinaryKeys, KeyIsReadBackIntoItsBytes) {
    const BinaryKeyCase& c = GetParam();
    ImportFixture f;
    f.prefs->SetText("UniqueIdAttr", c.attribute);
    // The unique-id setting takes effect only through this call, so it must follow SetText and
    // precede the open.
    f.Configure();
    f.directory->forms[c.attribute] = c.form;

    const Variant answer = f.Open({ImportFixture::Jsmith({Text(c.attribute, c.key)})}, Variant(std::string(c.key)));

    ASSERT_FALSE(f.directory->requests.empty());
    EXPECT_EQ(f.directory->requests[0].filter, c.filter);
    EXPECT_EQ(answer.text(), "1001");
    EXPECT_EQ(f.ExecutedStatements(),
              (std::vector<std::string>{"INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (1001,'" +
                                        std::string(c.key) + "')"}));
}

// For the hex form each pair of hex digits becomes one escaped byte in order, so ten digits give
// five bytes; the Text form passes a GUID-shaped key literally.
INSTANTIATE_TEST_SUITE_P(
    Forms, ImportOpenRecordBinaryKeys,
    ::testing::Values(
        BinaryKeyCase{"Guid", "objectGUID", ValueForm::Guid, "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                      "(objectGUID=\\e0\\04\\25\\3f\\89\\4f\\d3\\11\\9a\\0c\\03\\05\\e8\\2c\\33\\01)"},
        BinaryKeyCase{"Sid", "objectSid", ValueForm::Sid, "S-1-5-32-544",
                      "(objectSid=\\01\\02\\00\\00\\00\\00\\00\\05\\20\\00\\00\\00\\20\\02\\00\\00)"},
        BinaryKeyCase{"Hex", "badgeId", ValueForm::Hex, "2a28295c00", "(badgeId=\\2a\\28\\29\\5c\\00)"},
        // Text ids are as before, whatever they look like.
        BinaryKeyCase{"TextThatLooksLikeAGuid", "entryUUID", ValueForm::Text, "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                      "(entryUUID=3f2504e0-4f89-11d3-9a0c-0305e82c3301)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key that is no text of the id's form (typed by hand, or from another
// setting) finds nothing: the user is told the record was not found.
TEST(ImportOpenRecord, MalformedBinaryKeyIsNotFound) {
    // Keys that do not parse as a GUID, whether other text, a last group one digit short, a SID
    // string or "*", all give a filter that matches nothing, followed by a base-entry read with
    // its own filter, and end as not found with no SQL.
    for (const char* key : {"not-a-guid", "3f2504e0-4f89-11d3-9a0c-0305e82c330", "S-1-5-21", "*"}) {
        SCOPED_TRACE(key);
        ImportFixture f;
        f.prefs->SetText("UniqueIdAttr", "objectGUID");
        f.Configure();
        f.directory->forms["objectGUID"] = ValueForm::Guid;

        const Variant answer = f.Open({}, Variant(std::string(key)));

        ASSERT_FALSE(f.directory->requests.empty());
        ASSERT_EQ(f.directory->requests.size(), 2u);
        EXPECT_EQ(f.directory->requests[0].filter, "(!(objectClass=*))");
        EXPECT_EQ(f.directory->requests[1].filter, "(objectClass=*)") << "the base entry read is its own";
        EXPECT_TRUE(answer.isEmpty());
        ASSERT_EQ(f.messages->messages().size(), 1u);
        EXPECT_EQ(f.messages->messages()[0].text, kNotFound);
        EXPECT_TRUE(f.ExecutedStatements().empty());
    }
}

// A SaveFailed event shows two messages: the host's error with no icon, then the critical
// not-saved text captioned "Error"; no mapping row is inserted.
TEST(ImportOpenRecord, FailedSaveShowsTheHostErrorThenNotSavedAndMapsNothing) {
    ImportFixture f;
    f.person->SaveScript() = {FakePersonEx::SaveEvent::SaveFailed};
    // The error is an array of number, source and description, which the first message joins with
    // ", " in that order.
    f.person->SetSaveFailedError(Variant(Variant::Array{
        Variant(std::int32_t{-2147217900}), Variant("PersonEx"), Variant("Last name is required")}));

    const Variant answer = f.Open({ImportFixture::Jsmith()});

    EXPECT_TRUE(answer.isEmpty());
    const auto messages = f.messages->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "-2147217900, PersonEx, Last name is required");
    EXPECT_EQ(messages[0].icon, MessageIcon::None);
    EXPECT_EQ(messages[0].caption, std::nullopt);
    EXPECT_EQ(messages[1].text, kNotSaved);
    EXPECT_EQ(messages[1].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[1].caption, std::optional<std::string>("Error"));
    EXPECT_TRUE(f.ExecutedStatements().empty());
    EXPECT_TRUE(f.host->database().MappingRows().empty());
}

// The last save event decides the outcome.
struct EventOrderCase {
    const char* name;
    std::vector<FakePersonEx::SaveEvent> events;
    // Whether the script should end with a saved, mapped person and no message.
    bool saved;
};

std::ostream& operator<<(std::ostream& out, const EventOrderCase& c) { return out << c.name; }

class ImportSaveEventOrder : public ::testing::TestWithParam<EventOrderCase> {};

// Only the last event counts: SaveCompleted followed by AgeConflict fails, while AgeConflict
// followed by SaveCompleted succeeds; every recorded AgeConflict cancel answer must be false.
TEST_P(ImportSaveEventOrder, LastEventDecides) {
    const EventOrderCase& c = GetParam();
    ImportFixture f;
    f.person->SaveScript() = c.events;

    const Variant answer = f.Open({ImportFixture::Jsmith()});

    if (c.saved) {
        EXPECT_EQ(answer.text(), "1001");
        EXPECT_EQ(f.host->database().MappingRows().size(), 1u);
        EXPECT_TRUE(f.messages->messages().empty());
    } else {
        EXPECT_TRUE(answer.isEmpty());
        EXPECT_TRUE(f.host->database().MappingRows().empty());
        ASSERT_EQ(f.messages->messages().size(), 1u);
        EXPECT_EQ(f.messages->messages()[0].text, kNotSaved);
    }
    // AgeConflict never cancels on the host's behalf.
    for (bool cancel : f.person->AgeConflictCancels()) EXPECT_FALSE(cancel);
}

using Event = FakePersonEx::SaveEvent;
INSTANTIATE_TEST_SUITE_P(
    , ImportSaveEventOrder,
    ::testing::Values(EventOrderCase{"Completed", {Event::SaveCompleted}, true},
                      EventOrderCase{"AgeConflictThenCompleted", {Event::AgeConflict, Event::SaveCompleted}, true},
                      EventOrderCase{"CompletedThenAgeConflict", {Event::SaveCompleted, Event::AgeConflict}, false},
                      EventOrderCase{"AgeConflictOnly", {Event::AgeConflict}, false}),
    [](const ::testing::TestParamInfo<EventOrderCase>& info) { return std::string(info.param.name); });

// Errors on the way end in one critical box with the error's own text.
struct ErrorCase {
    const char* name;
    // Makes one step fail after the standard entry is in place.
    std::function<void(ImportFixture&)> arrange;
    // The leading text of the single message, compared as a prefix because the bind message may
    // continue after it.
    std::string shown;
    // Whether exactly one directory request is expected; the failing mapping-table read stops the
    // open before any query.
    bool queried;
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& c) { return out << c.name; }

class ImportOpenRecordErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ImportOpenRecordErrors, ShowsTheDescriptionAndAnswersEmpty) {
    const ErrorCase& c = GetParam();
    ImportFixture f;
    f.directory->rows = {ImportFixture::Jsmith()};
    c.arrange(f);

    const Variant answer = f.plugin->OpenRecord(kKey);

    EXPECT_TRUE(answer.isEmpty());
    ASSERT_EQ(f.messages->messages().size(), 1u);
    // A prefix compare, so text after the expected start is allowed.
    EXPECT_EQ(f.messages->messages()[0].text.substr(0, c.shown.size()), c.shown);
    EXPECT_EQ(f.messages->messages()[0].icon, MessageIcon::Critical);
    EXPECT_EQ(f.messages->messages()[0].caption, std::nullopt);
    EXPECT_EQ(f.directory->requests.size(), c.queried ? 1u : 0u);
    EXPECT_TRUE(f.ExecutedStatements().empty());
}

// A refused bind is replaced by the plug-in's own text naming the server, while other directory,
// database and save errors show their own description; a state missing from the code table ends
// with the host's "Invalid use of Null" text.
INSTANTIATE_TEST_SUITE_P(
    , ImportOpenRecordErrors,
    ::testing::Values(
        ErrorCase{"BindRefused",
                  [](ImportFixture& f) {
                      f.directory->failOnSearch = Error(directory_failure::PermissionDenied, "LDAP client", "Invalid credentials");
                  },
                  "Could not bind to LDAP directory at dc1.example.com:389.", true},
        ErrorCase{"ServerOwnError",
                  [](ImportFixture& f) { f.directory->failOnSearch = Error(-7, "LDAP client", "Timed out"); },
                  "Timed out", true},
        ErrorCase{"MappingTableUnreadable",
                  [](ImportFixture& f) { f.host->database().FailWith(Error(-2147217900, "FakeHost", "no such table")); },
                  "no such table", false},
        ErrorCase{"SaveRaises",
                  [](ImportFixture& f) { f.person->SaveThrows(Error(-2147217873, "PersonEx", "Constraint failed")); },
                  "Constraint failed", true},
        ErrorCase{"StateNotInCodeTable",
                  [](ImportFixture& f) { f.directory->rows = {ImportFixture::Jsmith({Text("st", "ZZ")})}; },
                  "Invalid use of Null", true}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The save succeeds but a trigger aborts the mapping insert: the answer is empty, the person was
// saved once, and the insert's error text is the only message.
TEST(ImportOpenRecord, MappingFailureAfterTheSaveKeepsThePersonUnmapped) {
    ImportFixture f;
    // Look-ups work; only the insert fails.
    f.host->database().Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON LdapPersonSearch_MappingTable BEGIN SELECT RAISE(ABORT, 'disk full'); END");

    const Variant answer = f.Open({ImportFixture::Jsmith()});

    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(f.person->SaveCount(), 1);
    ASSERT_EQ(f.messages->messages().size(), 1u);
    EXPECT_EQ(f.messages->messages()[0].text, "disk full");
}

}  // namespace
}  // namespace corv::test
