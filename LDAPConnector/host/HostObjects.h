#pragma once
// The host's objects that the plug-in calls, as the records-management host
// provides them. The plug-in creates host objects only through the
// HostObjectFactory that the host hands over when it loads the library.
// Every operation reports failure by raising corv::Error.

#include "Object.h"
#include "Variant.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pugi {
class xml_document;
}

namespace corv {

// The host's preference store: typed values under plain key names. Writes are
// seen by later reads at once; Commit makes them permanent.
class PreferenceStore : public Object {
public:
    virtual std::string ReadText(const std::string& key, const std::string& defaultValue) = 0;
    virtual std::int32_t ReadNumber(const std::string& key, std::int32_t defaultValue) = 0;
    virtual bool ReadFlag(const std::string& key, bool defaultValue) = 0;
    virtual void WriteText(const std::string& key, const std::string& value) = 0;
    virtual void WriteNumber(const std::string& key, std::int32_t value) = 0;
    virtual void WriteFlag(const std::string& key, bool value) = 0;
    virtual void Commit() = 0;
};

// The host application object: host-wide preferences by section and name.
class HostApplication : public Object {
public:
    virtual std::string ReadHostPreference(const std::string& section, const std::string& name) = 0;
};

// The host's code-table service.
class CodeTables : public Object {
public:
    // A document whose document element has one child per row; each row has the
    // children "ValueCode" (the code text) and "ValueNo" (the value number as text).
    virtual std::shared_ptr<pugi::xml_document> GetCodeTable(std::int16_t table) = 0;
    // The code text of a value number (Null when the table holds no such row).
    virtual Variant CodeFromValueNo(std::int16_t table, const Variant& valueNo) = 0;
    // The value number of a code text.
    virtual Variant ValueNoFromCode(std::int16_t table, const std::string& code) = 0;
};

// The host code tables the plug-in's settings and criteria refer to.
namespace CodeTable {
inline constexpr std::int16_t States = 59;           // the state criterion, StateAttr values
inline constexpr std::int16_t PhoneTypes = 69;       // PhoneType, Phone2Type, Phone3Type
inline constexpr std::int16_t MiscNumberTypes = 86;  // MNUType
}  // namespace CodeTable

// The criteria of one person search; a criterion the user left blank reads as
// the empty text. State is a value number of code table
// CodeTable::States (or Empty/Null).
class PersonSearchParams : public Object {
public:
    virtual std::string FirstName() const = 0;
    virtual std::string LastName() const = 0;
    virtual std::string Address() const = 0;
    virtual std::string City() const = 0;
    virtual Variant State() const = 0;
    virtual std::string ZipCode() const = 0;
    virtual std::string SSN() const = 0;
    virtual std::string StudentID() const = 0;
    virtual std::string PhoneNo() const = 0;
};

// The host's data access object over its database.
class DataAccess : public Object {
public:
    // The text as an SQL string literal that reads back as exactly that text.
    virtual std::string SqlText(const std::string& text) = 0;
    // `conditions` is an array (lower bound 0) of SQL condition texts, joined
    // with AND. Yields the first matching row's value of `expression`, or Null.
    virtual Variant LookupValue(const std::string& table, const std::string& expression,
                                const Variant& conditions) = 0;
    virtual void DeleteRows(const std::string& table, const Variant& conditions) = 0;
    virtual void ExecuteSql(const std::string& statement) = 0;
};

// One field of a business-object record.
class IBOField : public Object {
public:
    virtual Variant Value() const = 0;  // the default member
    virtual void SetValue(const Variant& value) = 0;
    virtual std::int16_t MaxLength() const = 0;  // longest text the field takes
    virtual void Reset() = 0;
};

// One record (a section of one row) of a business object.
class IBORecord : public Object {
public:
    virtual std::shared_ptr<IBOField> Item(const std::string& field) = 0;
    // The record's default member: a field's value by name.
    virtual Variant Value(const std::string& field) = 0;
};

// A section holding several rows.
class IBORecords : public Object {
public:
    virtual std::shared_ptr<IBORecord> Add() = 0;  // appends a row at the end
    virtual std::int16_t Count() const = 0;
    virtual std::shared_ptr<IBORecord> Item(std::int16_t index) = 0;  // 1-based
};

// A host business object; the hooks receive the person being saved or deleted.
class IBusinessObject : public Object {
public:
    // A single-record section ("Person").
    virtual std::shared_ptr<IBORecord> Record(const std::string& section) = 0;
    // A section of rows ("Names", "Addresses").
    virtual std::shared_ptr<IBORecords> Records(const std::string& section) = 0;
    virtual void Save() = 0;
    // Late-bound property read by name ("InternalID"); an unknown name raises 438.
    virtual Variant GetProperty(const std::string& name) = 0;
};

// Events that a PersonEx raises while Save runs, on the calling thread,
// before Save returns: exactly one of SaveCompleted or SaveFailed, possibly
// preceded by AgeConflict.
class PersonExEvents {
public:
    virtual ~PersonExEvents() = default;
    virtual void AgeConflict(bool& cancel) = 0;
    virtual void SaveCompleted(const Variant& messages) = 0;
    // `error` is an array: number, source, description.
    virtual void SaveFailed(const Variant& error) = 0;
};

// The host's person: sections "Person", "Names", "Addresses".
class PersonEx : public IBusinessObject {
public:
    // The listener that receives this object's events; null stops them.
    virtual void SetEventListener(PersonExEvents* listener) = 0;
};

// The host's error-code service.
class HostErrorCodes : public Object {
public:
    // The error number that a caught failure with a standard code (5, 457) carries.
    virtual std::int32_t ErrorNumber(std::int32_t standardCode) = 0;
};

// Creates the host's objects for the plug-in (the host's `New ...`).
class HostObjectFactory {
public:
    virtual ~HostObjectFactory() = default;
    virtual std::shared_ptr<DataAccess> NewDataAccess() = 0;
    virtual std::shared_ptr<PersonEx> NewPersonEx() = 0;
    virtual std::shared_ptr<CodeTables> NewCodeTables() = 0;
    virtual std::shared_ptr<HostApplication> NewApplication() = 0;
    virtual std::shared_ptr<HostErrorCodes> NewHostErrorCodes() = 0;
};

}  // namespace corv
