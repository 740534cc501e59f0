#pragma once
// The host's person business object (PersonEx) over the host database. Its
// sections and fields are listed in PersonFields.h.
//
// Field values:
//   - Every field starts as Null; Reset sets Null again.
//   - A text field takes any value with a text form (numbers as decimal
//     text); the empty text is stored as Null; a text longer than MaxLength
//     characters (code points) raises an error (FieldValue) and changes nothing.
//   - A number field takes numbers and numeric texts (rounded to a 32-bit
//     number, overflow 6); Empty, Null and the empty text give Null; other
//     texts raise a type mismatch (13). MaxLength of a number field is 0.
//   - "PersonNo" is read only (FieldValue); Save sets it.
//   - Field and section names compare without regard to ASCII case; an
//     unknown name raises UnknownMember.
//
// Save writes the whole person in one transaction: a new person gets the
// next PersonNo, a saved one has its values and rows replaced. Then it raises
// exactly one event on the listener:
//   SaveCompleted (an empty array of messages), or
//   SaveFailed (array: number, source, description) when no "Names" row has
//   a last name (PersonRefused) or the database fails (Database, SQLite's
//   message). Nothing is written then, and PersonNo keeps its value.
// AgeConflict is never raised: the reference host keeps no birth dates.
// Save itself raises only what the listener raises.

#include "PersonFields.h"
#include "host/HostObjects.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corv::refhost {

class HostDatabase;

class HostField : public IBOField {
public:
    HostField(const FieldDef& definition, bool readOnly);

    Variant Value() const override { return value_; }
    void SetValue(const Variant& value) override;
    std::int16_t MaxLength() const override { return definition_->maxLength; }
    void Reset() override;

    const FieldDef& Definition() const { return *definition_; }
    // Host side: sets a stored value without the checks of SetValue.
    void Load(Variant value) { value_ = std::move(value); }

private:
    const FieldDef* definition_;
    bool readOnly_;
    Variant value_ = Variant::null();
};

// One record: the "Person" record or one row of "Names" / "Addresses".
class HostRecord : public IBORecord {
public:
    explicit HostRecord(const SectionDef& section);

    std::shared_ptr<IBOField> Item(const std::string& field) override;
    Variant Value(const std::string& field) override;

    const SectionDef& Section() const { return *section_; }
    // The fields in the section's order.
    const std::vector<std::shared_ptr<HostField>>& Fields() const { return fields_; }
    // The field of that name (case ignored), or null.
    std::shared_ptr<HostField> Find(std::string_view field) const;

private:
    const SectionDef* section_;
    std::vector<std::shared_ptr<HostField>> fields_;
};

// The rows of "Names" or "Addresses". Item takes positions 1 to Count; any
// other raises 9 (subscript out of range).
class HostRecords : public IBORecords {
public:
    explicit HostRecords(const SectionDef& section) : section_(&section) {}

    std::shared_ptr<IBORecord> Add() override;
    std::int16_t Count() const override { return static_cast<std::int16_t>(rows_.size()); }
    std::shared_ptr<IBORecord> Item(std::int16_t index) override;

    const SectionDef& Section() const { return *section_; }
    const std::vector<std::shared_ptr<HostRecord>>& Rows() const { return rows_; }
    std::shared_ptr<HostRecord> AddRow();

private:
    const SectionDef* section_;
    std::vector<std::shared_ptr<HostRecord>> rows_;
};

class HostPerson : public PersonEx {
public:
    explicit HostPerson(std::shared_ptr<HostDatabase> database);

    // A saved person read back from the database; null when there is none.
    static std::shared_ptr<HostPerson> Load(std::shared_ptr<HostDatabase> database, std::int32_t personNo);

    std::shared_ptr<IBORecord> Record(const std::string& section) override;   // "Person"
    std::shared_ptr<IBORecords> Records(const std::string& section) override; // "Names", "Addresses"
    void Save() override;
    // "InternalID": the PersonNo (Null before the first Save); any other name raises 438.
    Variant GetProperty(const std::string& name) override;
    void SetEventListener(PersonExEvents* listener) override { listener_ = listener; }

    // Host side, for listing and printing.
    const std::shared_ptr<HostRecord>& PersonRecord() const { return person_; }
    const std::shared_ptr<HostRecords>& Names() const { return names_; }
    const std::shared_ptr<HostRecords>& Addresses() const { return addresses_; }
    Variant PersonNo() const;

private:
    // Writes the person in one transaction; returns the person number.
    std::int64_t write();

    std::shared_ptr<HostDatabase> database_;
    std::shared_ptr<HostRecord> person_;
    std::shared_ptr<HostRecords> names_;
    std::shared_ptr<HostRecords> addresses_;
    PersonExEvents* listener_ = nullptr;
};

}  // namespace corv::refhost
