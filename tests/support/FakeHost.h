#pragma once
// In-memory fakes of every host object the plug-in calls (host/HostObjects.h),
// for tests of the plug-in logic. They record what they receive, answer from
// small in-memory state, and can be told to fail. The real host, backed by a
// database file, is the reference host; these stay fakes.
//
//   auto host = std::make_shared<FakeHostFactory>();
//   host->database().AddMappingRow(7, "jsmith");
//   auto prefs = std::make_shared<FakePreferenceStore>();
//   prefs->SetText("LastNameAttr", "sn");
//   ...
//   host->database().Calls()   // every LookupValue / DeleteRows / ExecuteSql / SqlText

#include "host/Error.h"
#include "host/HostObjects.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace corv::test {

// Source text of errors the fakes raise on their own.
inline constexpr const char* kFakeHostSource = "FakeHost";

// ---------------------------------------------------------------------------
// Preference store

class FakePreferenceStore : public PreferenceStore {
public:
    // One call as received: the operation ("ReadText", "WriteFlag", "Commit", ...) and its key.
    struct Call {
        std::string operation;
        std::string key;
    };

    // Direct access to the held values (not logged).
    void SetText(const std::string& key, std::string value) { texts_[key] = std::move(value); }
    void SetNumber(const std::string& key, std::int32_t value) { numbers_[key] = value; }
    void SetFlag(const std::string& key, bool value) { flags_[key] = value; }
    std::optional<std::string> Text(const std::string& key) const;
    std::optional<std::int32_t> Number(const std::string& key) const;
    std::optional<bool> Flag(const std::string& key) const;

    // Every call raises `error` once the call's key is `key` (Commit uses the key "").
    void FailOnKey(std::string key, Error error) { failure_.emplace(std::move(key), std::move(error)); }

    const std::vector<Call>& Calls() const { return calls_; }
    int CommitCount() const { return commitCount_; }
    // The values as the last Commit saw them (texts, numbers and flags by key, as text).
    const std::map<std::string, std::string>& Committed() const { return committed_; }

    std::string ReadText(const std::string& key, const std::string& defaultValue) override;
    std::int32_t ReadNumber(const std::string& key, std::int32_t defaultValue) override;
    bool ReadFlag(const std::string& key, bool defaultValue) override;
    void WriteText(const std::string& key, const std::string& value) override;
    void WriteNumber(const std::string& key, std::int32_t value) override;
    void WriteFlag(const std::string& key, bool value) override;
    void Commit() override;

private:
    void record(const char* operation, const std::string& key);

    std::map<std::string, std::string> texts_;
    std::map<std::string, std::int32_t> numbers_;
    std::map<std::string, bool> flags_;
    std::map<std::string, std::string> committed_;
    std::optional<std::pair<std::string, Error>> failure_;
    std::vector<Call> calls_;
    int commitCount_ = 0;
};

// ---------------------------------------------------------------------------
// Database behind every FakeDataAccess of one factory: an in-memory SQLite
// database holding LdapPersonSearch_MappingTable (PersonNo INTEGER, LdapId TEXT).

struct DataAccessCall {
    std::string operation;                // "SqlText", "LookupValue", "DeleteRows", "ExecuteSql"
    std::string table;                    // LookupValue, DeleteRows
    std::string expression;               // LookupValue
    std::vector<std::string> conditions;  // LookupValue, DeleteRows: the array's texts in order
    std::string text;                     // SqlText: its argument; ExecuteSql: the statement
    int conditionsLowerBound = 0;         // always 0 for arrays of this system
    bool conditionsWasArray = true;       // false when something else than an array arrived
};

class FakeDatabase {
public:
    FakeDatabase();
    ~FakeDatabase();
    FakeDatabase(const FakeDatabase&) = delete;
    FakeDatabase& operator=(const FakeDatabase&) = delete;

    const std::vector<DataAccessCall>& Calls() const { return calls_; }

    // Rows of the mapping table, in insertion order (not logged).
    void AddMappingRow(std::int32_t personNo, const std::string& ldapId);
    std::vector<std::pair<std::int64_t, std::string>> MappingRows() const;
    void DropMappingTable();  // later statements then fail as on a host without the table

    // While set, every data access call (SqlText included) raises this error.
    void FailWith(std::optional<Error> error) { failure_ = std::move(error); }

    // Used by FakeDataAccess.
    void Record(DataAccessCall call) { calls_.push_back(std::move(call)); }
    void ThrowIfFailing() const;
    Variant Query(const std::string& sql);  // first column of the first row, or Null
    void Execute(const std::string& sql);

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
    std::vector<DataAccessCall> calls_;
    std::optional<Error> failure_;
};

// The text as an SQL literal: single quotes doubled, wrapped in single quotes;
// a NUL byte becomes ' || char(0) || ' (SQLite ends a statement at NUL).
std::string QuoteSql(const std::string& text);

// SqlText answers QuoteSql of its text.
// LookupValue runs "SELECT <expression> FROM <table> WHERE (<c1>) AND (<c2>)..."
// and answers the first row's first column (Null without rows); DeleteRows the
// matching DELETE. Database failures raise Error(kSqlErrorNumber, "FakeHost", message).
class FakeDataAccess : public DataAccess {
public:
    static constexpr std::int32_t kSqlErrorNumber = -2147217900;  // 0x80040E14

    explicit FakeDataAccess(std::shared_ptr<FakeDatabase> database) : database_(std::move(database)) {}

    std::string SqlText(const std::string& text) override;
    Variant LookupValue(const std::string& table, const std::string& expression, const Variant& conditions) override;
    void DeleteRows(const std::string& table, const Variant& conditions) override;
    void ExecuteSql(const std::string& statement) override;

private:
    std::shared_ptr<FakeDatabase> database_;
};

// ---------------------------------------------------------------------------
// Code tables

struct CodeTableCall {
    std::string operation;  // "GetCodeTable", "CodeFromValueNo", "ValueNoFromCode"
    std::int16_t table = 0;
    Variant argument;       // the value number or the code text
};

// Rows of every code table, shared by the CodeTables objects of one factory.
// Seeded with a few rows of tables 59 (states), 69 (phone types) and 86
// (miscellaneous-number types); see FakeHost.cpp.
class FakeCodeTableData {
public:
    FakeCodeTableData();

    void Clear(std::int16_t table) { tables_[table].clear(); }
    void AddRow(std::int16_t table, std::int32_t valueNo, std::string code);
    const std::vector<std::pair<std::int32_t, std::string>>& Rows(std::int16_t table) { return tables_[table]; }

    // While set, every code-table call raises this error.
    void FailWith(std::optional<Error> error) { failure_ = std::move(error); }
    void ThrowIfFailing() const;

    const std::vector<CodeTableCall>& Calls() const { return calls_; }
    void Record(CodeTableCall call) { calls_.push_back(std::move(call)); }

private:
    std::map<std::int16_t, std::vector<std::pair<std::int32_t, std::string>>> tables_;
    std::vector<CodeTableCall> calls_;
    std::optional<Error> failure_;
};

// GetCodeTable: <CodeTable><Row><ValueCode>..</ValueCode><ValueNo>..</ValueNo></Row>...</CodeTable>.
// CodeFromValueNo: the code text of the row whose number equals the value read
// as a number, or Null (also for a value that does not read as a number).
// ValueNoFromCode: the Int32 number of the row whose code equals the text
// exactly, or Null.
class FakeCodeTables : public CodeTables {
public:
    explicit FakeCodeTables(std::shared_ptr<FakeCodeTableData> data) : data_(std::move(data)) {}

    std::shared_ptr<pugi::xml_document> GetCodeTable(std::int16_t table) override;
    Variant CodeFromValueNo(std::int16_t table, const Variant& valueNo) override;
    Variant ValueNoFromCode(std::int16_t table, const std::string& code) override;

private:
    std::shared_ptr<FakeCodeTableData> data_;
};

// ---------------------------------------------------------------------------
// Search criteria: plain fields, blank by default.

class FakePersonSearchParams : public PersonSearchParams {
public:
    std::string firstName, lastName, address, city, zipCode, ssn, studentId, phoneNo;
    Variant state;  // Empty by default

    std::string FirstName() const override { return firstName; }
    std::string LastName() const override { return lastName; }
    std::string Address() const override { return address; }
    std::string City() const override { return city; }
    Variant State() const override { return state; }
    std::string ZipCode() const override { return zipCode; }
    std::string SSN() const override { return ssn; }
    std::string StudentID() const override { return studentId; }
    std::string PhoneNo() const override { return phoneNo; }
};

// ---------------------------------------------------------------------------
// Person business object

// State shared by a person and its records and fields.
struct FakePersonShared {
    std::vector<std::string> log;
    bool emptyTextAsNull = false;
};

// One field: Null until written. Writing an empty text stores Null when the
// person's SetEmptyTextAsNull(true) was called (default: the empty text).
class FakeBOField : public IBOField {
public:
    FakeBOField(std::shared_ptr<FakePersonShared> shared, std::string path, std::int16_t maxLength)
        : shared_(std::move(shared)), path_(std::move(path)), maxLength_(maxLength) {}

    Variant Value() const override { return value_; }
    void SetValue(const Variant& value) override;
    std::int16_t MaxLength() const override { return maxLength_; }
    void Reset() override;

    void SetMaxLength(std::int16_t maxLength) { maxLength_ = maxLength; }
    void Store(Variant value) { value_ = std::move(value); }  // not logged

private:
    std::shared_ptr<FakePersonShared> shared_;
    std::string path_;  // "Person.MNU", "Names[1].FirstName"
    std::int16_t maxLength_;
    Variant value_ = Variant::null();
};

// One record of a section. Fields come from the section's field list; an
// unknown field name raises Error(errc::InvalidArgument, "FakeHost", ...).
class FakeBORecord : public IBORecord {
public:
    FakeBORecord(std::shared_ptr<FakePersonShared> shared, std::string path,
                 const std::map<std::string, std::int16_t>& fields);

    std::shared_ptr<IBOField> Item(const std::string& field) override;
    Variant Value(const std::string& field) override;

    std::shared_ptr<FakeBOField> Field(const std::string& field);  // not logged

private:
    std::shared_ptr<FakePersonShared> shared_;
    std::string path_;
    std::map<std::string, std::shared_ptr<FakeBOField>> fields_;
};

class FakeBORecords : public IBORecords {
public:
    FakeBORecords(std::shared_ptr<FakePersonShared> shared, std::string section,
                  const std::map<std::string, std::int16_t>& fields)
        : shared_(std::move(shared)), section_(std::move(section)), fields_(fields) {}

    std::shared_ptr<IBORecord> Add() override;
    std::int16_t Count() const override { return static_cast<std::int16_t>(rows_.size()); }
    std::shared_ptr<IBORecord> Item(std::int16_t index) override;  // 1-based; outside raises 9

    std::shared_ptr<FakeBORecord> Row(std::int16_t index) const;  // not logged; 1-based

private:
    std::shared_ptr<FakePersonShared> shared_;
    std::string section_;
    std::map<std::string, std::int16_t> fields_;
    std::vector<std::shared_ptr<FakeBORecord>> rows_;
};

// The person: section "Person" (one record) and the row sections "Names" and
// "Addresses", with the fields the plug-in writes (lengths in FakeHost.cpp).
//
// Every operation is appended to Log() as a line: "Person.MNU = 123",
// "Names[1].Reset FirstName", "Names.Add", "Save", "Event SaveCompleted", ...
//
// Save plays SaveScript() in order to the listener; on SaveCompleted the new
// person number (SetNewPersonNo(), 1001 by default) is written to
// Person.PersonNo first.
// SaveThrows() makes Save raise instead (after the script).
class FakePersonEx : public PersonEx {
public:
    enum class SaveEvent { AgeConflict, SaveCompleted, SaveFailed };

    FakePersonEx();
    FakePersonEx(const FakePersonEx&) = delete;
    FakePersonEx& operator=(const FakePersonEx&) = delete;

    std::shared_ptr<IBORecord> Record(const std::string& section) override;
    std::shared_ptr<IBORecords> Records(const std::string& section) override;
    void Save() override;
    // Properties set with SetProperty; "InternalID" defaults to Person.PersonNo.
    // An unknown name raises 438.
    Variant GetProperty(const std::string& name) override;
    void SetEventListener(PersonExEvents* listener) override;

    // Script and inspection
    std::vector<SaveEvent>& SaveScript() { return saveScript_; }
    void SetNewPersonNo(Variant personNo) { newPersonNo_ = std::move(personNo); }
    void SetSaveFailedError(Variant error) { saveFailedError_ = std::move(error); }  // vErr of SaveFailed
    void SaveThrows(std::optional<Error> error) { saveThrows_ = std::move(error); }
    void SetEmptyTextAsNull(bool on) { shared_->emptyTextAsNull = on; }
    void SetProperty(const std::string& name, Variant value) { properties_[name] = std::move(value); }
    // The AgeConflict event's Cancel as the listener left it, per AgeConflict raised.
    const std::vector<bool>& AgeConflictCancels() const { return ageConflictCancels_; }

    PersonExEvents* Listener() const { return listener_; }
    int SaveCount() const { return saveCount_; }
    const std::vector<std::string>& Log() const { return shared_->log; }

    // Direct (unlogged) access for assertions.
    FakeBORecord& PersonRecord() { return *person_; }
    FakeBORecords& AddressesRecords() { return *addresses_; }

    static const std::map<std::string, std::int16_t>& PersonFields();
    static const std::map<std::string, std::int16_t>& NameFields();
    static const std::map<std::string, std::int16_t>& AddressFields();

private:
    std::shared_ptr<FakePersonShared> shared_;
    std::shared_ptr<FakeBORecord> person_;
    std::shared_ptr<FakeBORecords> names_;
    std::shared_ptr<FakeBORecords> addresses_;
    PersonExEvents* listener_ = nullptr;
    std::vector<SaveEvent> saveScript_{SaveEvent::SaveCompleted};
    Variant newPersonNo_ = std::int32_t{1001};
    Variant saveFailedError_;
    std::optional<Error> saveThrows_;
    std::map<std::string, Variant> properties_;
    std::vector<bool> ageConflictCancels_;
    int saveCount_ = 0;
};

// ---------------------------------------------------------------------------
// Host application and error codes

class FakeHostApplication : public HostApplication {
public:
    // Absent preferences read as the empty text.
    void SetHostPreference(const std::string& section, const std::string& name, std::string value) {
        preferences_[{section, name}] = std::move(value);
    }
    void FailWith(std::optional<Error> error) { failure_ = std::move(error); }
    const std::vector<std::pair<std::string, std::string>>& Calls() const { return calls_; }

    std::string ReadHostPreference(const std::string& section, const std::string& name) override;

private:
    std::map<std::pair<std::string, std::string>, std::string> preferences_;
    std::vector<std::pair<std::string, std::string>> calls_;
    std::optional<Error> failure_;
};

// Answers a standard code with the same number (the system's own collection
// raises the standard numbers).
class FakeHostErrorCodes : public HostErrorCodes {
public:
    std::int32_t ErrorNumber(std::int32_t standardCode) override { return standardCode; }
};

// ---------------------------------------------------------------------------
// The factory the host hands to the plug-in. Objects it creates share the
// factory's database, code-table data and application object.

class FakeHostFactory : public HostObjectFactory {
public:
    FakeHostFactory();

    std::shared_ptr<DataAccess> NewDataAccess() override;
    std::shared_ptr<PersonEx> NewPersonEx() override;
    std::shared_ptr<CodeTables> NewCodeTables() override;
    std::shared_ptr<HostApplication> NewApplication() override;
    std::shared_ptr<HostErrorCodes> NewHostErrorCodes() override;

    FakeDatabase& database() { return *database_; }
    FakeCodeTableData& codeTables() { return *codeTables_; }
    FakeHostApplication& application() { return *application_; }

    // NewPersonEx hands these out first, in order; then fresh FakePersonEx objects.
    void QueuePerson(std::shared_ptr<FakePersonEx> person) { queuedPersons_.push_back(std::move(person)); }
    // Every person handed out, in order.
    const std::vector<std::shared_ptr<FakePersonEx>>& CreatedPersons() const { return createdPersons_; }

    int DataAccessCount() const { return dataAccessCount_; }
    int CodeTablesCount() const { return codeTablesCount_; }
    int ApplicationCount() const { return applicationCount_; }

private:
    std::shared_ptr<FakeDatabase> database_;
    std::shared_ptr<FakeCodeTableData> codeTables_;
    std::shared_ptr<FakeHostApplication> application_;
    std::shared_ptr<FakeHostErrorCodes> errorCodes_;
    std::deque<std::shared_ptr<FakePersonEx>> queuedPersons_;
    std::vector<std::shared_ptr<FakePersonEx>> createdPersons_;
    int dataAccessCount_ = 0;
    int codeTablesCount_ = 0;
    int applicationCount_ = 0;
};

}  // namespace corv::test
