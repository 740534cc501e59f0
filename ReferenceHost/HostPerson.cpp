/*
 * Keeps a person in memory as a tree of fields. A HostPerson holds one HostRecord for "Person" and
 * a HostRecords list each for "Names" and "Addresses", and every record holds one HostField per
 * field definition of its section. Callers change values through SetValue, which checks them. The
 * database side fills fields through HostField::Load, which skips the checks. Save first checks
 * for a last name, then writes the whole person in one transaction through write, stores the
 * returned number in the read-only PersonNo field, and reports the outcome to the listener. Load
 * builds a person back from the stored rows.
 */
#include "HostPerson.h"

#include "host/AsciiCase.h"
#include "HostDatabase.h"
#include "HostErrors.h"
#include "host/Error.h"
#include "host/Utf8.h"

#include <limits>

namespace corv::refhost {
namespace {

// The match against personSections() is exact and case-sensitive. A name that is not found raises
// UnknownMember, and that error would come out of the HostPerson constructor.
const SectionDef& section(std::string_view name) {
    for (const SectionDef& s : personSections())
        if (s.name == name) return s;
    throw Error(errnum::UnknownMember, kSource, "no section '" + std::string(name) + "'");
}

// wantRows only picks the wording: Records passes true and Record passes false.
[[noreturn]] void raiseUnknownSection(const std::string& name, bool wantRows) {
    throw Error(errnum::UnknownMember, kSource,
                "the person has no " + std::string(wantRows ? "row section" : "single-record section") + " '" +
                    name + "'");
}

// Row numbers outside the Int32 range become a Double rather than being truncated. For example, 42
// gives Int32 42 and 3000000000 gives Double 3e9.
Variant personNoVariant(std::int64_t number) {
    if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<std::int32_t>(number));
    return Variant(static_cast<double>(number));
}

// SetValue stores the empty text as Null, so a row whose last name is only empty text does not
// count.
bool hasLastName(const HostRecords& names) {
    for (const auto& row : names.Rows())
        if (!row->Value("LastName").isNull()) return true;
    return false;
}

// "INSERT INTO PersonNames (PersonNo, RowNo, FirstName, ...) VALUES (?, ?, ?, ...)"
std::string rowInsertSql(const SectionDef& s) {
    // The columns follow the section's field order, the same order in which write binds each row's
    // values after PersonNo and RowNo.
    std::string columns = "PersonNo, RowNo";
    std::string values = "?, ?";
    for (const FieldDef& field : s.fields) {
        columns += ", " + std::string(field.name);
        values += ", ?";
    }
    return "INSERT INTO " + std::string(s.table) + " (" + columns + ") VALUES (" + values + ")";
}

// Load reads the result columns by position, so this order must match the fields' order.
std::string columnList(const SectionDef& s) {
    std::string columns;
    for (const FieldDef& field : s.fields) columns += (columns.empty() ? "" : ", ") + std::string(field.name);
    return columns;
}

}  // namespace

// --- HostField ---

HostField::HostField(const FieldDef& definition, bool readOnly) : definition_(&definition), readOnly_(readOnly) {}

// The checks run in this order: read only, then Empty or Null, then the kind-specific conversion.
// value_ is assigned only after every check passes, so a raised error keeps the old value.
void HostField::SetValue(const Variant& value) {
    const std::string name(definition_->name);
    if (readOnly_) throw Error(errnum::FieldValue, kSource, "the field '" + name + "' is set by Save");
    if (value.isEmpty() || value.isNull()) {
        value_ = Variant::null();
        return;
    }
    if (definition_->kind == FieldKind::Number) {
        // For a number field, the empty text clears the value instead of counting as a type
        // mismatch.
        if (value.isText() && value.text().empty()) {
            value_ = Variant::null();
            return;
        }
        if (!value.isNumeric()) raiseStandard(errc::TypeMismatch);
        value_ = Variant(value.toInt32());
        return;
    }
    std::string text = value.text();  // arrays and objects raise 13
    if (text.empty()) {
        value_ = Variant::null();
        return;
    }
    // The length is counted in code points, not bytes, so a two-byte "é" counts as one character
    // against maxLength.
    if (utf8::length(text) > static_cast<std::size_t>(definition_->maxLength))
        throw Error(errnum::FieldValue, kSource,
                    "the field '" + name + "' takes at most " + std::to_string(definition_->maxLength) + " characters");
    value_ = Variant(std::move(text));
}

// Reset refuses PersonNo just as SetValue does, so only Save can change it, through Load.
void HostField::Reset() {
    if (readOnly_) throw Error(errnum::FieldValue, kSource, "the field '" + std::string(definition_->name) + "' is set by Save");
    value_ = Variant::null();
}

// --- HostRecord ---

HostRecord::HostRecord(const SectionDef& s) : section_(&s) {
    // Only the PersonNo field of a single-record section is read only; a field of that name in a
    // row section stays writable.
    for (const FieldDef& field : s.fields)
        fields_.push_back(std::make_shared<HostField>(field, !s.multiRow && field.name == kPersonNoField));
}

// This is a linear scan, and the first field whose name matches without regard to ASCII case wins.
// It returns null rather than raising, so host code can probe for a field.
std::shared_ptr<HostField> HostRecord::Find(std::string_view field) const {
    for (const auto& f : fields_)
        if (EqualsIgnoringAsciiCase(f->Definition().name, field)) return f;
    return nullptr;
}

std::shared_ptr<IBOField> HostRecord::Item(const std::string& field) {
    if (auto found = Find(field)) return found;
    throw Error(errnum::UnknownMember, kSource,
                "the section '" + std::string(section_->name) + "' has no field '" + field + "'");
}

Variant HostRecord::Value(const std::string& field) { return Item(field)->Value(); }

// --- HostRecords ---

std::shared_ptr<HostRecord> HostRecords::AddRow() {
    // Count and Item use std::int16_t, so the number of rows stops at 32767; the next Add raises
    // Overflow instead of letting Count wrap.
    if (rows_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) raiseStandard(errc::Overflow);
    rows_.push_back(std::make_shared<HostRecord>(*section_));
    return rows_.back();
}

std::shared_ptr<IBORecord> HostRecords::Add() { return AddRow(); }

std::shared_ptr<IBORecord> HostRecords::Item(std::int16_t index) {
    // Positions are 1-based: index 1 gives rows_[0].
    if (index < 1 || index > Count()) raiseStandard(errc::SubscriptOutOfRange);
    return rows_[static_cast<std::size_t>(index - 1)];
}

// --- HostPerson ---

HostPerson::HostPerson(std::shared_ptr<HostDatabase> database)
    : database_(std::move(database)),
      person_(std::make_shared<HostRecord>(section("Person"))),
      names_(std::make_shared<HostRecords>(section("Names"))),
      addresses_(std::make_shared<HostRecords>(section("Addresses"))) {}

std::shared_ptr<IBORecord> HostPerson::Record(const std::string& name) {
    if (EqualsIgnoringAsciiCase(name, person_->Section().name)) return person_;
    // raiseUnknownSection never returns, so no return statement is needed after it.
    raiseUnknownSection(name, false);
}

std::shared_ptr<IBORecords> HostPerson::Records(const std::string& name) {
    if (EqualsIgnoringAsciiCase(name, names_->Section().name)) return names_;
    if (EqualsIgnoringAsciiCase(name, addresses_->Section().name)) return addresses_;
    raiseUnknownSection(name, true);
}

// This dereferences without a null check, so it relies on the Person section defining
// kPersonNoField.
Variant HostPerson::PersonNo() const { return person_->Find(kPersonNoField)->Value(); }

Variant HostPerson::GetProperty(const std::string& name) {
    if (EqualsIgnoringAsciiCase(name, "InternalID")) return PersonNo();
    raiseStandard(errc::NoSuchMember);
}

std::int64_t HostPerson::write() {
    auto& db = database_->connection();
    // Every statement below runs under this one transaction, which is committed only at the end.
    // An error raised before then skips the commit.
    sqlite::Transaction transaction(db);

    const Variant current = PersonNo();
    const auto& personFields = person_->Fields();
    std::int64_t personNo = 0;
    // A Null PersonNo marks a person that was never saved: every other field is inserted, and
    // SQLite's new row id becomes the number.
    if (current.isNull()) {
        std::string columns, values;
        for (const auto& field : personFields) {
            if (field->Definition().name == kPersonNoField) continue;
            columns += (columns.empty() ? "" : ", ") + std::string(field->Definition().name);
            values += values.empty() ? "?" : ", ?";
        }
        auto insert = db.prepare("INSERT INTO Persons (" + columns + ") VALUES (" + values + ")");
        // The placeholders are 1-based and follow the same order, skipping PersonNo, as the column
        // list.
        int index = 0;
        for (const auto& field : personFields)
            if (field->Definition().name != kPersonNoField) insert.bind(++index, field->Value());
        insert.run();
        personNo = db.lastInsertRowId();
    } else {
        personNo = current.toInt32();
        std::string assignments;
        for (const auto& field : personFields)
            if (field->Definition().name != kPersonNoField)
                assignments += (assignments.empty() ? "" : ", ") + std::string(field->Definition().name) + " = ?";
        auto update = db.prepare("UPDATE Persons SET " + assignments + " WHERE PersonNo = ?");
        int index = 0;
        for (const auto& field : personFields)
            if (field->Definition().name != kPersonNoField) update.bind(++index, field->Value());
        // The last placeholder, after the assignments, is the WHERE PersonNo.
        update.bind(++index, personNo);
        update.run();
        // If no row was changed, no Persons row has that number. Raising inside the transaction
        // makes Save report it through SaveFailed.
        if (db.changes() == 0)
            throw Error(errnum::Database, kSource, "person " + std::to_string(personNo) + " no longer exists");
    }

    // Child rows are replaced as a whole: every stored row of the person is deleted, then the rows
    // in memory are inserted with RowNo 1 to n. For example, three Names rows are stored as RowNo
    // 1, 2 and 3.
    for (const auto* rows : {names_.get(), addresses_.get()}) {
        const std::string table(rows->Section().table);
        db.prepare("DELETE FROM " + table + " WHERE PersonNo = ?").bind(1, personNo).run();
        auto insert = db.prepare(rowInsertSql(rows->Section()));
        std::int64_t rowNo = 0;
        for (const auto& row : rows->Rows()) {
            insert.bind(1, personNo).bind(2, ++rowNo);
            int index = 2;
            // Field placeholders start at 3 because 1 and 2 hold PersonNo and RowNo.
            for (const auto& field : row->Fields()) insert.bind(++index, field->Value());
            insert.run();
            // The reset lets the one prepared insert be bound and run again for the next row.
            insert.reset();
        }
    }
    transaction.commit();
    return personNo;
}

void HostPerson::Save() {
    Variant failure;
    // The last-name check comes before any database work, so a refused person never starts a
    // transaction.
    if (!hasLastName(*names_)) {
        failure = Variant::Array{Variant(errnum::PersonRefused), Variant(kSource),
                                 Variant("A person needs a last name in at least one Names row.")};
    } else {
        try {
            // The number is stored through Load because SetValue refuses the read-only field. This
            // happens only once write has returned after its commit.
            person_->Find(kPersonNoField)->Load(personNoVariant(write()));
        } catch (const Error& e) {
            // Only corv::Error is caught; any other exception type leaves Save without raising an
            // event.
            failure = Variant::Array{Variant(e.number()), Variant(e.source()), Variant(e.description())};
        }
    }
    // The events come after the transaction ended, so a listener that raises
    // cannot leave anything half-written.
    if (!listener_) return;
    // On success failure stays Empty, so isArray chooses between the two events.
    if (failure.isArray())
        listener_->SaveFailed(failure);
    else
        listener_->SaveCompleted(Variant(Variant::Array{}));
}

std::shared_ptr<HostPerson> HostPerson::Load(std::shared_ptr<HostDatabase> database, std::int32_t personNo) {
    auto person = std::make_shared<HostPerson>(database);
    auto& db = database->connection();

    auto select = db.prepare("SELECT " + columnList(person->person_->Section()) + " FROM Persons WHERE PersonNo = ?");
    select.bind(1, std::int64_t{personNo});
    // A missing Persons row gives null before any child rows are read.
    if (!select.step()) return nullptr;
    int column = 0;
    // PersonNo is loaded here as well, so the person read back counts as saved and a later Save
    // updates it rather than inserting.
    for (const auto& field : person->person_->Fields()) field->Load(select.value(column++));

    for (auto* rows : {person->names_.get(), person->addresses_.get()}) {
        auto rowSelect = db.prepare("SELECT " + columnList(rows->Section()) + " FROM " +
                                    std::string(rows->Section().table) + " WHERE PersonNo = ? ORDER BY RowNo");
        rowSelect.bind(1, std::int64_t{personNo});
        while (rowSelect.step()) {
            // The rows arrive ordered by RowNo, so position n here is the row that write stored as
            // RowNo n. AddRow raises Overflow beyond 32767 rows.
            auto row = rows->AddRow();
            int c = 0;
            for (const auto& field : row->Fields()) field->Load(rowSelect.value(c++));
        }
    }
    return person;
}

}  // namespace corv::refhost
