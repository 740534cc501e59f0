/*
 * Exercises HostPerson through the fixture's shared database and a listener that records events.
 * Save writes the Persons, Names and Addresses rows as one transaction, assigns PersonNo and
 * raises SaveCompleted. A refusal or a database error raises SaveFailed with an error array and
 * rolls everything back. Field writes follow per-field rules: length counted in characters, empty
 * text stored as Null, numeric conversion, and PersonNo that cannot be written. Member names are
 * case-insensitive. PersonRepository lists, finds and deletes persons together with their rows.
 */
#include "HostErrors.h"
#include "HostPerson.h"
#include "PersonRepository.h"
#include "TempHost.h"

#include <gtest/gtest.h>

using namespace corv;
using corv::test::errorOf;
using refhost::HostPerson;

namespace {

// Records each event name in order, so tests compare whole sequences. SaveFailed also keeps the
// error Variant, which the tests read as an array of number, source and description.
class RecordingListener : public PersonExEvents {
public:
    void AgeConflict(bool&) override { events.push_back("AgeConflict"); }
    void SaveCompleted(const Variant&) override { events.push_back("SaveCompleted"); }
    void SaveFailed(const Variant& error) override {
        events.push_back("SaveFailed");
        lastError = error;
    }
    std::vector<std::string> events;
    Variant lastError;
};

class PersonTest : public test::HostDatabaseTest {
protected:
    // The person holds the listener by address. The listener is a fixture member and outlives
    // every person a test makes.
    std::shared_ptr<HostPerson> newPerson() {
        auto person = std::make_shared<HostPerson>(db);
        person->SetEventListener(&listener);
        return person;
    }

    // A person as the plug-in fills one: one Names row, one Addresses row.
    std::shared_ptr<HostPerson> filledPerson(const std::string& lastName = "Smith") {
        // Fills exactly one row in each collection, with values that fit their length limits, so
        // Save succeeds unless a test changes something first.
        auto person = newPerson();
        auto record = person->Record("Person");
        record->Item("MNU")->SetValue(Variant("E1001"));
        record->Item("MNUTypeNo")->SetValue(Variant(std::int32_t{1}));
        auto names = person->Records("Names");
        names->Add();
        // Add appends a row and Item counts from 1, so Item(Count()) is the row just added.
        auto name = names->Item(names->Count());
        name->Item("FirstName")->SetValue(Variant("Anna"));
        name->Item("LastName")->SetValue(Variant(lastName));
        auto addresses = person->Records("Addresses");
        addresses->Add();
        auto address = addresses->Item(addresses->Count());
        address->Item("Address")->SetValue(Variant("12 Main St"));
        address->Item("PhoneNo")->SetValue(Variant("5551234567"));
        // PhonTypNo and State are numeric fields, so they are given Int32 values rather than text.
        address->Item("PhonTypNo")->SetValue(Variant(std::int32_t{3}));
        address->Item("State")->SetValue(Variant(std::int32_t{6}));
        return person;
    }

    // Counts through a fresh repository on the same database, so only rows that Save has committed
    // are counted.
    std::size_t personCount() { return refhost::PersonRepository(db).List().size(); }

    RecordingListener listener;
};

}  // namespace

TEST_F(PersonTest, SaveStoresThePersonAndRaisesSaveCompleted) {
    auto person = filledPerson();
    // Before the first Save, neither PersonNo nor the InternalID property that reflects it has a
    // value.
    EXPECT_TRUE(person->GetProperty("InternalID").isNull());
    person->Save();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"SaveCompleted"}));

    const Variant personNo = person->Record("Person")->Value("PersonNo");
    ASSERT_EQ(personNo.type(), VarType::Int32);
    EXPECT_GT(personNo.toInt32(), 0);
    EXPECT_EQ(person->GetProperty("InternalID").toInt32(), personNo.toInt32());
    // The property name is matched without regard to case.
    EXPECT_EQ(person->GetProperty("internalid").toInt32(), personNo.toInt32());

    auto loaded = refhost::PersonRepository(reopen()).Find(personNo.toInt32());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Record("Person")->Value("MNU").text(), "E1001");
    EXPECT_EQ(loaded->Record("Person")->Value("MNUTypeNo").toInt32(), 1);
    // A field that was never set comes back as Null after the round trip, not as empty text.
    // Address2 below shows the same.
    EXPECT_TRUE(loaded->Record("Person")->Value("StudentID").isNull());
    ASSERT_EQ(loaded->Records("Names")->Count(), 1);
    EXPECT_EQ(loaded->Records("Names")->Item(1)->Value("LastName").text(), "Smith");
    auto address = loaded->Records("Addresses")->Item(1);
    EXPECT_EQ(address->Value("PhoneNo").text(), "5551234567");
    // The numeric field keeps its Int32 type through storage and reload.
    EXPECT_EQ(address->Value("PhonTypNo").type(), VarType::Int32);
    EXPECT_EQ(address->Value("State").toInt32(), 6);
    EXPECT_TRUE(address->Value("Address2").isNull());

    auto second = filledPerson("Jones");
    second->Save();
    // Person numbers rise: the second person gets a higher number than the first.
    EXPECT_GT(second->PersonNo().toInt32(), personNo.toInt32());
}

TEST_F(PersonTest, SavingAgainUpdatesTheSamePerson) {
    auto person = filledPerson();
    person->Save();
    const std::int32_t personNo = person->PersonNo().toInt32();
    person->Records("Names")->Item(1)->Item("LastName")->SetValue(Variant("Smythe"));
    // Add returns the new row, so a field can be set in the same expression.
    person->Records("Names")->Add()->Item("LastName")->SetValue(Variant("Alias"));
    person->Save();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"SaveCompleted", "SaveCompleted"}));
    // A second Save updates the person under the same number. personCount of 1 below shows that no
    // second Persons row was written.
    EXPECT_EQ(person->PersonNo().toInt32(), personNo);
    auto loaded = refhost::PersonRepository(db).Find(personNo);
    ASSERT_EQ(loaded->Records("Names")->Count(), 2);
    EXPECT_EQ(loaded->Records("Names")->Item(1)->Value("LastName").text(), "Smythe");
    EXPECT_EQ(loaded->Records("Names")->Item(2)->Value("LastName").text(), "Alias");
    EXPECT_EQ(personCount(), 1u);
}

TEST_F(PersonTest, APersonWithoutALastNameIsRefused) {
    auto person = filledPerson();
    // Reset leaves LastName Null, which Save refuses.
    person->Records("Names")->Item(1)->Item("LastName")->Reset();
    // A refusal does not throw out of Save. It is reported only through SaveFailed, with the error
    // array [number, source, description].
    person->Save();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"SaveFailed"}));
    const auto& error = listener.lastError.array();
    ASSERT_EQ(error.size(), 3u);
    EXPECT_EQ(error[0].toInt32(), refhost::errnum::PersonRefused);
    EXPECT_EQ(error[1].text(), refhost::kSource);
    EXPECT_NE(error[2].text().find("last name"), std::string::npos);
    EXPECT_TRUE(person->PersonNo().isNull());
    EXPECT_EQ(personCount(), 0u);

    // A person without any Names row is refused as well.
    auto noNames = newPerson();
    noNames->Save();
    EXPECT_EQ(listener.events.back(), "SaveFailed");
}

TEST_F(PersonTest, ADatabaseFailureRollsTheWholeSaveBack) {
    // The trigger aborts every insert into PersonAddresses. By then the Persons and Names rows are
    // already written inside the save's transaction.
    db->connection().exec(
        "CREATE TRIGGER RefuseAddresses BEFORE INSERT ON PersonAddresses "
        "BEGIN SELECT RAISE(ABORT, 'addresses are refused'); END");
    auto person = filledPerson();
    person->Save();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"SaveFailed"}));
    const auto& error = listener.lastError.array();
    // The SQLite failure keeps the Database error number and passes the trigger's message through
    // unchanged as the description.
    EXPECT_EQ(error[0].toInt32(), refhost::errnum::Database);
    EXPECT_EQ(error[2].text(), "addresses are refused");
    EXPECT_TRUE(person->PersonNo().isNull());
    EXPECT_EQ(personCount(), 0u) << "the Persons row written first was rolled back";
    auto names = db->connection().prepare("SELECT Count(*) FROM PersonNames");
    ASSERT_TRUE(names.step());
    EXPECT_EQ(names.integer(0), 0);
    // After the rollback, no transaction is left open on the shared connection.
    EXPECT_FALSE(db->connection().inTransaction());
}

TEST_F(PersonTest, EventsGoOnlyToTheCurrentListener) {
    auto person = filledPerson();
    // A null listener only silences events; the save itself still happens.
    person->SetEventListener(nullptr);
    person->Save();
    EXPECT_TRUE(listener.events.empty());
    EXPECT_FALSE(person->PersonNo().isNull());
}

TEST_F(PersonTest, AListenerThatRaisesDoesNotUndoTheSave) {
    // Only SaveCompleted throws. The Error leaves Save with its own number, 9, yet the row count
    // of 1 shows the data stayed stored.
    struct Raising : RecordingListener {
        void SaveCompleted(const Variant&) override { throw Error(9, "plug-in", "boom"); }
    } raising;
    auto person = filledPerson();
    person->SetEventListener(&raising);
    EXPECT_EQ(errorOf([&] { person->Save(); }).number(), 9);
    EXPECT_EQ(personCount(), 1u);
}

TEST_F(PersonTest, FieldValueRules) {
    auto person = newPerson();
    auto name = person->Records("Names")->Add();
    auto first = name->Item("FirstName");
    EXPECT_TRUE(first->Value().isNull());
    EXPECT_EQ(first->MaxLength(), 30);

    first->SetValue(Variant(""));
    EXPECT_TRUE(first->Value().isNull()) << "the empty text is stored as Null";
    // Thirty characters of two bytes each: 60 bytes that must pass a 30-character limit.
    const std::string thirtyAccented = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "\xC3\xA9";
        return s;
    }();
    first->SetValue(Variant(thirtyAccented));
    EXPECT_EQ(first->Value().text(), thirtyAccented) << "lengths count characters, not bytes";
    // One character too many is refused with FieldValue, and the message names the field.
    const Error tooLong = errorOf([&] { first->SetValue(Variant(thirtyAccented + "x")); });
    EXPECT_EQ(tooLong.number(), refhost::errnum::FieldValue);
    EXPECT_NE(tooLong.description().find("FirstName"), std::string::npos);
    EXPECT_EQ(first->Value().text(), thirtyAccented) << "a refused write changes nothing";
    first->Reset();
    EXPECT_TRUE(first->Value().isNull());

    auto ssn = name->Item("SSN");
    // A number written to a text field is stored as its decimal text.
    ssn->SetValue(Variant(std::int32_t{123456789}));
    EXPECT_EQ(ssn->Value().text(), "123456789") << "a number written to a text field is its text";

    auto address = person->Records("Addresses")->Add();
    auto state = address->Item("State");
    // A MaxLength of 0 marks a numeric field, for which length does not apply.
    EXPECT_EQ(state->MaxLength(), 0);
    state->SetValue(Variant("12"));
    EXPECT_EQ(state->Value().type(), VarType::Int32);
    EXPECT_EQ(state->Value().toInt32(), 12);
    state->SetValue(Variant(""));
    EXPECT_TRUE(state->Value().isNull());
    // Text that is not a number gives TypeMismatch, and 1e12 exceeds Int32 and gives Overflow.
    // Both come from the standard errc codes, not the host's own numbers.
    EXPECT_EQ(errorOf([&] { state->SetValue(Variant("CA")); }).number(), errc::TypeMismatch);
    EXPECT_EQ(errorOf([&] { state->SetValue(Variant(1e12)); }).number(), errc::Overflow);

    auto personNo = person->Record("Person")->Item("PersonNo");
    // PersonNo belongs to the database, so writing it is refused even with a plausible value.
    EXPECT_EQ(errorOf([&] { personNo->SetValue(Variant(std::int32_t{5})); }).number(), refhost::errnum::FieldValue);

    const std::pair<const char*, int> lengths[] = {
        {"Address", 50}, {"Address2", 50}, {"PhoneNo", 10}, {"PhoneNo2", 10}, {"PhoneNo3", 10},
        {"EmailAddress", 80}, {"City", 30}, {"ZipCode", 9}};
    for (const auto& [field, length] : lengths) EXPECT_EQ(address->Item(field)->MaxLength(), length) << field;
    EXPECT_EQ(person->Record("Person")->Item("MNU")->MaxLength(), 20);
    EXPECT_EQ(person->Record("Person")->Item("StudentID")->MaxLength(), 20);
    EXPECT_EQ(name->Item("LastName")->MaxLength(), 30);
    EXPECT_EQ(name->Item("SSN")->MaxLength(), 9);
}

TEST_F(PersonTest, UnknownNamesAndPositionsRaise) {
    auto person = newPerson();
    // Record serves only single records and Records only collections, so asking for a name through
    // the wrong one counts as unknown, like a name that does not exist.
    EXPECT_EQ(errorOf([&] { person->Record("Names"); }).number(), refhost::errnum::UnknownMember);
    EXPECT_EQ(errorOf([&] { person->Records("Person"); }).number(), refhost::errnum::UnknownMember);
    EXPECT_EQ(errorOf([&] { person->Records("Phones"); }).number(), refhost::errnum::UnknownMember);
    EXPECT_EQ(errorOf([&] { person->Record("Person")->Item("Nickname"); }).number(), refhost::errnum::UnknownMember);
    // An empty collection has no position 1.
    EXPECT_EQ(errorOf([&] { person->Records("Names")->Item(1); }).number(), errc::SubscriptOutOfRange);
    // An unknown property gives the standard NoSuchMember, not the host's UnknownMember.
    EXPECT_EQ(errorOf([&] { person->GetProperty("Age"); }).number(), errc::NoSuchMember);
    EXPECT_NO_THROW(person->Record("person")->Item("mnu"));
}

TEST_F(PersonTest, RepositoryListsAndDeletesPersonsWithTheirRows) {
    auto a = filledPerson("Alpha");
    a->Save();
    auto b = filledPerson("Beta");
    b->Save();
    refhost::PersonRepository repository(db);
    const auto persons = repository.List();
    ASSERT_EQ(persons.size(), 2u);
    EXPECT_EQ(persons[0].lastName, "Alpha");
    EXPECT_EQ(persons[1].firstName, "Anna");

    const std::int32_t aNo = a->PersonNo().toInt32();
    // Delete returns true only when a person was removed, so a second delete of the same number
    // returns false.
    EXPECT_TRUE(repository.Delete(aNo));
    EXPECT_FALSE(repository.Delete(aNo));
    EXPECT_FALSE(repository.Find(aNo));
    EXPECT_EQ(repository.List().size(), 1u);
    // ?1 appears twice and is bound once, counting the deleted person's remaining Names and
    // Addresses rows together.
    auto rows = db->connection().prepare(
        "SELECT (SELECT Count(*) FROM PersonNames WHERE PersonNo = ?1) + (SELECT Count(*) FROM PersonAddresses WHERE PersonNo = ?1)");
    rows.bind(1, std::int64_t{aNo});
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.integer(0), 0);

    auto c = filledPerson("Gamma");
    c->Save();
    // Gamma comes after Alpha was deleted and still gets a number above Beta's, so numbers are not
    // reused.
    EXPECT_GT(c->PersonNo().toInt32(), b->PersonNo().toInt32()) << "numbers of deleted persons are not reused";
}
