/*
 * Provides in-memory fakes of the host's services for tests: a preference store, a SQLite-backed
 * data access, code tables, a person business object with scripted save events, a host application
 * and a factory that hands them out. FakeHostFactory builds one database, one set of code-table
 * data, one application and one error-codes object. Each DataAccess or CodeTables it returns wraps
 * that shared state, so all of them see the same rows and configured failures. Every data-access
 * and code-table operation is passed to Record before ThrowIfFailing runs, so a test also sees
 * calls that were made to fail. Person fields, rows and save events all append to one shared log
 * in call order.
 */
#include "FakeHost.h"

#include <pugixml.hpp>
#include <sqlite3.h>

#include <limits>

namespace corv::test {
namespace {

// The FakeDatabase constructor creates this table, and AddMappingRow, MappingRows and
// DropMappingTable use it. After DropMappingTable, those calls end in an SQL error.
constexpr const char* kMappingTable = "LdapPersonSearch_MappingTable";

// Marked noreturn, so callers such as Record and Records can end on it without a return statement.
[[noreturn]] void raiseFake(std::int32_t number, const std::string& description) {
    throw Error(number, kFakeHostSource, description);
}

// A readable form of any value for logs: arrays and objects included.
std::string describe(const Variant& value) {
    // Arrays are rendered recursively as "[a, b]". A text longer than the opening "[" means an
    // item is already written, so a separator comes first. Objects show only as <Object>, and
    // every other type uses text().
    switch (value.type()) {
    case VarType::Empty: return "<Empty>";
    case VarType::Null: return "<Null>";
    case VarType::Array: {
        std::string text = "[";
        for (const auto& item : value.array()) {
            if (text.size() > 1) text += ", ";
            text += describe(item);
        }
        return text + "]";
    }
    case VarType::Object: return "<Object>";
    default: return value.text();
    }
}

// Used as the unique_ptr deleter, so a prepared statement is finalized on every exit, including
// when raiseFake throws after a failed step.
struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

}  // namespace

// Each single quote is doubled, so O'Hara becomes 'O''Hara'. "a\0b" becomes 'a' || char(0) || 'b'.
// An empty text yields ''.
std::string QuoteSql(const std::string& text) {
    // SQLite ends a statement at a NUL byte, so a NUL joins the quoted pieces as char(0).
    std::string literal = "'";
    for (char c : text) {
        if (c == '\0') {
            literal += "' || char(0) || '";
            continue;
        }
        if (c == '\'') literal += '\'';
        literal += c;
    }
    return literal + "'";
}

// ---------------------------------------------------------------------------
// FakePreferenceStore

std::optional<std::string> FakePreferenceStore::Text(const std::string& key) const {
    // Returns nullopt for an absent key so the Read methods can fall back to their default. These
    // accessors record no call.
    auto it = texts_.find(key);
    return it == texts_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::int32_t> FakePreferenceStore::Number(const std::string& key) const {
    auto it = numbers_.find(key);
    return it == numbers_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<bool> FakePreferenceStore::Flag(const std::string& key) const {
    auto it = flags_.find(key);
    return it == flags_.end() ? std::nullopt : std::optional(it->second);
}

// The call is appended before the failure check, so a failing call still shows in calls_. Commit
// passes an empty key, so a failure set for "" also makes Commit throw.
void FakePreferenceStore::record(const char* operation, const std::string& key) {
    calls_.push_back({operation, key});
    if (failure_ && failure_->first == key) throw failure_->second;
}

// Texts, numbers and flags live in separate maps. After WriteNumber("k", 1), ReadText("k", "d")
// still returns "d".
std::string FakePreferenceStore::ReadText(const std::string& key, const std::string& defaultValue) {
    record("ReadText", key);
    return Text(key).value_or(defaultValue);
}

std::int32_t FakePreferenceStore::ReadNumber(const std::string& key, std::int32_t defaultValue) {
    record("ReadNumber", key);
    return Number(key).value_or(defaultValue);
}

bool FakePreferenceStore::ReadFlag(const std::string& key, bool defaultValue) {
    record("ReadFlag", key);
    return Flag(key).value_or(defaultValue);
}

void FakePreferenceStore::WriteText(const std::string& key, const std::string& value) {
    record("WriteText", key);
    texts_[key] = value;
}

void FakePreferenceStore::WriteNumber(const std::string& key, std::int32_t value) {
    record("WriteNumber", key);
    numbers_[key] = value;
}

void FakePreferenceStore::WriteFlag(const std::string& key, bool value) {
    record("WriteFlag", key);
    flags_[key] = value;
}

// Rebuilds committed_ from all three maps as text. Numbers go through to_string (7 gives "7") and
// flags become "True" or "False". Flags are written last, so they win when a key exists in several
// maps.
void FakePreferenceStore::Commit() {
    record("Commit", "");
    ++commitCount_;
    committed_.clear();
    for (const auto& [key, value] : texts_) committed_[key] = value;
    for (const auto& [key, value] : numbers_) committed_[key] = std::to_string(value);
    for (const auto& [key, value] : flags_) committed_[key] = value ? "True" : "False";
}

// ---------------------------------------------------------------------------
// FakeDatabase

void FakeDatabase::Closer::operator()(sqlite3* db) const { sqlite3_close(db); }

// Each FakeDatabase opens its own private in-memory database. The handle goes into db_ before rc
// is checked, so one returned alongside an error is still closed by Closer.
FakeDatabase::FakeDatabase() {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(":memory:", &raw);
    db_.reset(raw);
    if (rc != SQLITE_OK) raiseFake(FakeDataAccess::kSqlErrorNumber, "cannot open the in-memory database");
    Execute(std::string("CREATE TABLE ") + kMappingTable + " (PersonNo INTEGER, LdapId TEXT)");
}

FakeDatabase::~FakeDatabase() = default;

// Every FakeDataAccess operation calls this after recording, so a set failure makes all of them
// throw.
void FakeDatabase::ThrowIfFailing() const {
    if (failure_) throw *failure_;
}

// Prefers SQLite's own message and falls back to the text for the result code. The message is
// freed before raiseFake, because raiseFake does not return.
void FakeDatabase::Execute(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        raiseFake(FakeDataAccess::kSqlErrorNumber, text);
    }
}

// Only the first column of the first row counts; no row gives null. An integer within int32 stays
// int32, and a larger one such as 3000000000 becomes a double. Text is copied by its byte length,
// so an embedded NUL survives.
Variant FakeDatabase::Query(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        raiseFake(FakeDataAccess::kSqlErrorNumber, sqlite3_errmsg(db_.get()));
    std::unique_ptr<sqlite3_stmt, StatementCloser> statement(raw);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return Variant::null();
    if (rc != SQLITE_ROW) raiseFake(FakeDataAccess::kSqlErrorNumber, sqlite3_errmsg(db_.get()));
    switch (sqlite3_column_type(statement.get(), 0)) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 value = sqlite3_column_int64(statement.get(), 0);
        if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
            return Variant(static_cast<std::int32_t>(value));
        return Variant(static_cast<double>(value));
    }
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(statement.get(), 0));
    case SQLITE_NULL: return Variant::null();
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        const int bytes = sqlite3_column_bytes(statement.get(), 0);
        return Variant(std::string(text ? text : "", static_cast<std::size_t>(bytes)));
    }
    }
}

// The person number is pasted as a number and the id goes through QuoteSql.
void FakeDatabase::AddMappingRow(std::int32_t personNo, const std::string& ldapId) {
    Execute(std::string("INSERT INTO ") + kMappingTable + " (PersonNo, LdapId) VALUES (" + std::to_string(personNo) +
            ", " + QuoteSql(ldapId) + ")");
}

// Rows come back in insertion order by rowid. PersonNo is read as int64 here, with no int32
// narrowing as in Query. The loop ends silently on DONE or on any step error.
std::vector<std::pair<std::int64_t, std::string>> FakeDatabase::MappingRows() const {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    sqlite3_stmt* raw = nullptr;
    const std::string sql = std::string("SELECT PersonNo, LdapId FROM ") + kMappingTable + " ORDER BY rowid";
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        raiseFake(FakeDataAccess::kSqlErrorNumber, sqlite3_errmsg(db_.get()));
    std::unique_ptr<sqlite3_stmt, StatementCloser> statement(raw);
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1));
        const int bytes = sqlite3_column_bytes(statement.get(), 1);
        rows.emplace_back(sqlite3_column_int64(statement.get(), 0),
                          std::string(text ? text : "", static_cast<std::size_t>(bytes)));
    }
    return rows;
}

void FakeDatabase::DropMappingTable() { Execute(std::string("DROP TABLE ") + kMappingTable); }

// ---------------------------------------------------------------------------
// FakeDataAccess

namespace {

// Records the conditions argument as received and builds the WHERE clause.
std::string whereClause(const Variant& conditions, DataAccessCall& call) {
    // A non-array leaves the flag false and returns no clause; the callers raise TypeMismatch only
    // after recording. Each item's text is parenthesised and ANDed: ["a=1", "b=2"] gives " WHERE
    // (a=1) AND (b=2)". An empty array gives no WHERE at all.
    if (!conditions.isArray()) {
        call.conditionsWasArray = false;
        return {};
    }
    std::string where;
    for (const auto& condition : conditions.array()) {
        call.conditions.push_back(condition.text());
        where += where.empty() ? " WHERE (" : " AND (";
        where += condition.text() + ")";
    }
    return where;
}

}  // namespace

// Can be made to fail like the other operations. Otherwise it quotes with the same QuoteSql that
// AddMappingRow uses.
std::string FakeDataAccess::SqlText(const std::string& text) {
    DataAccessCall call;
    call.operation = "SqlText";
    call.text = text;
    database_->Record(call);
    database_->ThrowIfFailing();
    return QuoteSql(text);
}

// Order is record, configured failure, type check, then query, so a call with bad conditions is
// still recorded. Table and expression are pasted into the SQL as given.
Variant FakeDataAccess::LookupValue(const std::string& table, const std::string& expression,
                                    const Variant& conditions) {
    DataAccessCall call;
    call.operation = "LookupValue";
    call.table = table;
    call.expression = expression;
    const std::string where = whereClause(conditions, call);
    database_->Record(call);
    database_->ThrowIfFailing();
    if (!call.conditionsWasArray) raiseStandard(errc::TypeMismatch);
    return database_->Query("SELECT " + expression + " FROM " + table + where);
}

// With an empty conditions array there is no WHERE, so every row of the table is deleted.
void FakeDataAccess::DeleteRows(const std::string& table, const Variant& conditions) {
    DataAccessCall call;
    call.operation = "DeleteRows";
    call.table = table;
    const std::string where = whereClause(conditions, call);
    database_->Record(call);
    database_->ThrowIfFailing();
    if (!call.conditionsWasArray) raiseStandard(errc::TypeMismatch);
    database_->Execute("DELETE FROM " + table + where);
}

// The statement text runs unchanged through Execute, which uses sqlite3_exec.
void FakeDataAccess::ExecuteSql(const std::string& statement) {
    DataAccessCall call;
    call.operation = "ExecuteSql";
    call.text = statement;
    database_->Record(call);
    database_->ThrowIfFailing();
    database_->Execute(statement);
}

// ---------------------------------------------------------------------------
// Code tables

FakeCodeTableData::FakeCodeTableData() {
    // Seeds three tables. Rows keep the order they were added in, which is the order GetCodeTable
    // and the lookups walk.
    AddRow(59, 1, "AL");
    AddRow(59, 5, "CA");
    AddRow(59, 33, "NY");
    AddRow(59, 43, "TX");
    AddRow(69, 1, "Home");
    AddRow(69, 2, "Work");
    AddRow(69, 3, "Cell");
    AddRow(69, 4, "Fax");
    AddRow(86, 1, "Employee ID");
    AddRow(86, 2, "Student Number");
}

// Indexing tables_ creates an empty row list for a table number not seen before.
void FakeCodeTableData::AddRow(std::int16_t table, std::int32_t valueNo, std::string code) {
    tables_[table].emplace_back(valueNo, std::move(code));
}

void FakeCodeTableData::ThrowIfFailing() const {
    if (failure_) throw *failure_;
}

// Builds a new document on each call, shaped as CodeTable > Row > ValueCode, ValueNo. Table 69's
// first Row carries ValueCode "Home" and ValueNo "1".
std::shared_ptr<pugi::xml_document> FakeCodeTables::GetCodeTable(std::int16_t table) {
    data_->Record({"GetCodeTable", table, Variant()});
    data_->ThrowIfFailing();
    auto document = std::make_shared<pugi::xml_document>();
    auto root = document->append_child("CodeTable");
    for (const auto& [valueNo, code] : data_->Rows(table)) {
        auto row = root.append_child("Row");
        row.append_child("ValueCode").text().set(code.c_str());
        row.append_child("ValueNo").text().set(std::to_string(valueNo).c_str());
    }
    return document;
}

// A null, empty or non-numeric value gives null without searching. The comparison is done as
// doubles, so 5 and 5.0 both find "CA" in table 59.
Variant FakeCodeTables::CodeFromValueNo(std::int16_t table, const Variant& valueNo) {
    data_->Record({"CodeFromValueNo", table, valueNo});
    data_->ThrowIfFailing();
    if (valueNo.isNull() || valueNo.isEmpty() || !valueNo.isNumeric()) return Variant::null();
    const double wanted = valueNo.toDouble();
    for (const auto& [number, code] : data_->Rows(table))
        if (static_cast<double>(number) == wanted) return Variant(code);
    return Variant::null();
}

// The match is exact and case-sensitive; the first matching row wins, and no match gives null.
Variant FakeCodeTables::ValueNoFromCode(std::int16_t table, const std::string& code) {
    data_->Record({"ValueNoFromCode", table, Variant(code)});
    data_->ThrowIfFailing();
    for (const auto& [number, rowCode] : data_->Rows(table))
        if (rowCode == code) return Variant(number);
    return Variant::null();
}

// ---------------------------------------------------------------------------
// Person business object

void FakeBOField::SetValue(const Variant& value) {
    // The log line uses the value as passed, even when emptyTextAsNull then stores null instead of
    // "".
    shared_->log.push_back(path_ + " = " + describe(value));
    if (shared_->emptyTextAsNull && value.isText() && value.text().empty())
        value_ = Variant::null();
    else
        value_ = value;
}

// Splits the path at its last dot: "Names[1].FirstName" logs "Names[1].Reset FirstName".
void FakeBOField::Reset() {
    const auto dot = path_.rfind('.');
    shared_->log.push_back(path_.substr(0, dot) + ".Reset " + path_.substr(dot + 1));
    value_ = Variant::null();
}

// Each field gets its full path, such as "Person.PersonNo", and the length from the field map.
FakeBORecord::FakeBORecord(std::shared_ptr<FakePersonShared> shared, std::string path,
                           const std::map<std::string, std::int16_t>& fields)
    : shared_(std::move(shared)), path_(std::move(path)) {
    for (const auto& [name, length] : fields)
        fields_[name] = std::make_shared<FakeBOField>(shared_, path_ + "." + name, length);
}

// An unknown name raises InvalidArgument that names the full path.
std::shared_ptr<FakeBOField> FakeBORecord::Field(const std::string& field) {
    auto it = fields_.find(field);
    if (it == fields_.end()) raiseFake(errc::InvalidArgument, "Unknown field " + path_ + "." + field);
    return it->second;
}

std::shared_ptr<IBOField> FakeBORecord::Item(const std::string& field) { return Field(field); }

Variant FakeBORecord::Value(const std::string& field) { return Field(field)->Value(); }

// The log line comes before the row is made. Rows are numbered from 1 in their path, so a second
// Add on Addresses gives "Addresses[2]".
std::shared_ptr<IBORecord> FakeBORecords::Add() {
    shared_->log.push_back(section_ + ".Add");
    rows_.push_back(std::make_shared<FakeBORecord>(shared_, section_ + "[" + std::to_string(rows_.size() + 1) + "]",
                                                   fields_));
    return rows_.back();
}

// The index is 1-based. Zero, a negative value or one past the end raises SubscriptOutOfRange.
std::shared_ptr<FakeBORecord> FakeBORecords::Row(std::int16_t index) const {
    if (index < 1 || static_cast<std::size_t>(index) > rows_.size()) raiseStandard(errc::SubscriptOutOfRange);
    return rows_[static_cast<std::size_t>(index) - 1];
}

std::shared_ptr<IBORecord> FakeBORecords::Item(std::int16_t index) { return Row(index); }

const std::map<std::string, std::int16_t>& FakePersonEx::PersonFields() {
    static const std::map<std::string, std::int16_t> fields{
        {"PersonNo", 10}, {"MNU", 20}, {"MNUTypeNo", 10}, {"StudentID", 20}};
    return fields;
}

const std::map<std::string, std::int16_t>& FakePersonEx::NameFields() {
    static const std::map<std::string, std::int16_t> fields{
        {"FirstName", 30}, {"MiddleName", 30}, {"LastName", 30}, {"Suffix", 10}, {"SSN", 9}};
    return fields;
}

const std::map<std::string, std::int16_t>& FakePersonEx::AddressFields() {
    static const std::map<std::string, std::int16_t> fields{
        {"Address", 50},    {"Address2", 50},   {"City", 30},       {"State", 10},      {"ZipCode", 9},
        {"PhoneNo", 10},    {"PhonTypNo", 10},  {"PhoneNo2", 10},   {"PhonTypNo2", 10}, {"PhoneNo3", 10},
        {"PhonTypNo3", 10}, {"EmailAddress", 60}};
    return fields;
}

// The person record and both row sets share one FakePersonShared, so their log entries interleave
// in call order.
FakePersonEx::FakePersonEx()
    : shared_(std::make_shared<FakePersonShared>()),
      person_(std::make_shared<FakeBORecord>(shared_, "Person", PersonFields())),
      names_(std::make_shared<FakeBORecords>(shared_, "Names", NameFields())),
      addresses_(std::make_shared<FakeBORecords>(shared_, "Addresses", AddressFields())) {}

// Only "Person" is a single-record section here.
std::shared_ptr<IBORecord> FakePersonEx::Record(const std::string& section) {
    if (section == "Person") return person_;
    raiseFake(errc::InvalidArgument, "Unknown record section " + section);
}

// Only "Names" and "Addresses" are row sections.
std::shared_ptr<IBORecords> FakePersonEx::Records(const std::string& section) {
    if (section == "Names") return names_;
    if (section == "Addresses") return addresses_;
    raiseFake(errc::InvalidArgument, "Unknown row section " + section);
}

// Replays saveScript_ in order. AgeConflict stores the listener's cancel choice, which stays false
// without a listener. SaveCompleted stores newPersonNo_ into PersonNo before notifying, so the
// listener reads the new number. saveThrows_ is thrown only after all events have run.
void FakePersonEx::Save() {
    ++saveCount_;
    shared_->log.push_back("Save");
    for (SaveEvent event : saveScript_) {
        switch (event) {
        case SaveEvent::AgeConflict: {
            shared_->log.push_back("Event AgeConflict");
            bool cancel = false;
            if (listener_) listener_->AgeConflict(cancel);
            ageConflictCancels_.push_back(cancel);
            break;
        }
        case SaveEvent::SaveCompleted:
            shared_->log.push_back("Event SaveCompleted");
            person_->Field("PersonNo")->Store(newPersonNo_);
            if (listener_) listener_->SaveCompleted(Variant());
            break;
        case SaveEvent::SaveFailed:
            shared_->log.push_back("Event SaveFailed");
            if (listener_) listener_->SaveFailed(saveFailedError_);
            break;
        }
    }
    if (saveThrows_) throw *saveThrows_;
}

// An explicitly set property wins. InternalID falls back to PersonNo, and any other name raises
// NoSuchMember.
Variant FakePersonEx::GetProperty(const std::string& name) {
    auto it = properties_.find(name);
    if (it != properties_.end()) return it->second;
    if (name == "InternalID") return person_->Field("PersonNo")->Value();
    raiseStandard(errc::NoSuchMember);
}

// The pointer is stored as given; Save calls through it.
void FakePersonEx::SetEventListener(PersonExEvents* listener) { listener_ = listener; }

// ---------------------------------------------------------------------------
// Host application, error codes, factory

std::string FakeHostApplication::ReadHostPreference(const std::string& section, const std::string& name) {
    // The call is recorded before the configured failure. A missing preference gives an empty
    // string, not an error.
    calls_.emplace_back(section, name);
    if (failure_) throw *failure_;
    auto it = preferences_.find({section, name});
    return it == preferences_.end() ? std::string() : it->second;
}

// These four objects are created once and shared by everything this factory returns.
FakeHostFactory::FakeHostFactory()
    : database_(std::make_shared<FakeDatabase>()),
      codeTables_(std::make_shared<FakeCodeTableData>()),
      application_(std::make_shared<FakeHostApplication>()),
      errorCodes_(std::make_shared<FakeHostErrorCodes>()) {}

// Each call counts and returns a new DataAccess over the same database.
std::shared_ptr<DataAccess> FakeHostFactory::NewDataAccess() {
    ++dataAccessCount_;
    return std::make_shared<FakeDataAccess>(database_);
}

// Queued persons are handed out first in queue order, then fresh ones. Each is kept in
// createdPersons_ for later checks.
std::shared_ptr<PersonEx> FakeHostFactory::NewPersonEx() {
    std::shared_ptr<FakePersonEx> person;
    if (!queuedPersons_.empty()) {
        person = std::move(queuedPersons_.front());
        queuedPersons_.pop_front();
    } else {
        person = std::make_shared<FakePersonEx>();
    }
    createdPersons_.push_back(person);
    return person;
}

std::shared_ptr<CodeTables> FakeHostFactory::NewCodeTables() {
    ++codeTablesCount_;
    return std::make_shared<FakeCodeTables>(codeTables_);
}

// The count rises each time, though the same application object is returned.
std::shared_ptr<HostApplication> FakeHostFactory::NewApplication() {
    ++applicationCount_;
    return application_;
}

std::shared_ptr<HostErrorCodes> FakeHostFactory::NewHostErrorCodes() { return errorCodes_; }

}  // namespace corv::test
