#include "HostSchema.h"

#include "PersonFields.h"
#include "Sqlite.h"
#include "host/HostObjects.h"

#include <string>

namespace corv::refhost {
namespace {

// Preferences keys compare exactly, while HostPreferences names and code-table codes compare
// without case. The unique index therefore refuses two codes in one table that differ only in
// case, such as "AK" and "ak".
constexpr const char* kFixedTables = R"sql(
CREATE TABLE Preferences (
    Key TEXT PRIMARY KEY NOT NULL,
    Type TEXT NOT NULL CHECK (Type IN ('text', 'number', 'flag')),
    Value NOT NULL  -- no declared type, so texts stay texts and numbers numbers
);
CREATE TABLE HostPreferences (
    Section TEXT NOT NULL COLLATE NOCASE,
    Name TEXT NOT NULL COLLATE NOCASE,
    Value TEXT NOT NULL,
    PRIMARY KEY (Section, Name)
);
CREATE TABLE CodeTableRows (
    TableNo INTEGER NOT NULL,
    ValueNo INTEGER NOT NULL,
    ValueCode TEXT NOT NULL,
    Description TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (TableNo, ValueNo)
);
CREATE UNIQUE INDEX CodeTableRows_Code ON CodeTableRows (TableNo, ValueCode COLLATE NOCASE);
CREATE TABLE LdapPersonSearch_MappingTable (PersonNo INTEGER, LdapId TEXT);
CREATE INDEX LdapPersonSearch_MappingTable_LdapId ON LdapPersonSearch_MappingTable (LdapId);
)sql";

// One seed row; its value number comes from its position in the array.
struct CodeRow {
    const char* code;
    const char* description;
};

// Table 59: states, the District of Columbia and the territories, by postal code.
constexpr CodeRow kStates[] = {
    {"AK", "Alaska"}, {"AL", "Alabama"}, {"AR", "Arkansas"}, {"AS", "American Samoa"},
    {"AZ", "Arizona"}, {"CA", "California"}, {"CO", "Colorado"}, {"CT", "Connecticut"},
    {"DC", "District of Columbia"}, {"DE", "Delaware"}, {"FL", "Florida"}, {"GA", "Georgia"},
    {"GU", "Guam"}, {"HI", "Hawaii"}, {"IA", "Iowa"}, {"ID", "Idaho"},
    {"IL", "Illinois"}, {"IN", "Indiana"}, {"KS", "Kansas"}, {"KY", "Kentucky"},
    {"LA", "Louisiana"}, {"MA", "Massachusetts"}, {"MD", "Maryland"}, {"ME", "Maine"},
    {"MI", "Michigan"}, {"MN", "Minnesota"}, {"MO", "Missouri"}, {"MP", "Northern Mariana Islands"},
    {"MS", "Mississippi"}, {"MT", "Montana"}, {"NC", "North Carolina"}, {"ND", "North Dakota"},
    {"NE", "Nebraska"}, {"NH", "New Hampshire"}, {"NJ", "New Jersey"}, {"NM", "New Mexico"},
    {"NV", "Nevada"}, {"NY", "New York"}, {"OH", "Ohio"}, {"OK", "Oklahoma"},
    {"OR", "Oregon"}, {"PA", "Pennsylvania"}, {"PR", "Puerto Rico"}, {"RI", "Rhode Island"},
    {"SC", "South Carolina"}, {"SD", "South Dakota"}, {"TN", "Tennessee"}, {"TX", "Texas"},
    {"UM", "U.S. Minor Outlying Islands"}, {"UT", "Utah"}, {"VA", "Virginia"}, {"VI", "U.S. Virgin Islands"},
    {"VT", "Vermont"}, {"WA", "Washington"}, {"WI", "Wisconsin"}, {"WV", "West Virginia"},
    {"WY", "Wyoming"},
};

// Table 69: phone types.
constexpr CodeRow kPhoneTypes[] = {
    {"Home", "Home telephone"}, {"Work", "Work telephone"}, {"Cell", "Mobile telephone"},
    {"Fax", "Facsimile"},       {"Pager", "Pager"},         {"Other", "Other telephone"},
};

// Table 86: miscellaneous-number types.
constexpr CodeRow kMiscNumberTypes[] = {
    {"Employee ID", "Employer's staff number"}, {"Badge Number", "Identification badge"},
    {"Student Number", "School or university number"}, {"Driver License", "Driver license number"},
    {"Passport Number", "Passport number"}, {"Other", "Other identifying number"},
};

template <std::size_t N>
void seedCodeTable(sqlite::Statement& insert, std::int64_t table, const CodeRow (&rows)[N]) {
    // Value numbers start again at 1 for each table and follow array order. In table 59, "AK" gets
    // 1, "AL" gets 2 and "WY" gets 57; phone type "Other" gets 6.
    std::int64_t valueNo = 0;
    for (const CodeRow& row : rows) {
        insert.bind(1, table).bind(2, ++valueNo).bind(3, row.code).bind(4, row.description);
        insert.run();
        // Clearing the bindings lets one insert statement serve every row of every table.
        insert.reset();
    }
}

// CREATE TABLE for one person section, columns named after the fields.
std::string personTableSql(const SectionDef& section) {
    std::string sql = "CREATE TABLE " + std::string(section.table) + " (";
    // Multi-row sections key their rows by person and position, so these two columns come first.
    if (section.multiRow) sql += "PersonNo INTEGER NOT NULL, RowNo INTEGER NOT NULL";
    for (const FieldDef& field : section.fields) {
        if (!section.multiRow && field.name == kPersonNoField) {
            // AUTOINCREMENT: a deleted person's number is never given to a new person,
            // so stale references to it cannot point at somebody else.
            sql += "PersonNo INTEGER PRIMARY KEY AUTOINCREMENT";
            continue;
        }
        // Only the kind picks the column type; maxLength does not reach the SQL. For Names this
        // builds "CREATE TABLE PersonNames (PersonNo INTEGER NOT NULL, RowNo INTEGER NOT NULL,
        // FirstName TEXT, LastName TEXT, SSN TEXT, PRIMARY KEY (PersonNo, RowNo))".
        sql += ", " + std::string(field.name) + (field.kind == FieldKind::Text ? " TEXT" : " INTEGER");
    }
    if (section.multiRow) sql += ", PRIMARY KEY (PersonNo, RowNo)";
    return sql + ")";
}

}  // namespace

void createSchema(sqlite::Connection& db) {
    db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
    db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    db.exec(kFixedTables);
    for (const SectionDef& section : personSections()) db.exec(personTableSql(section));

    // The three seed calls share one prepared insert.
    auto insert = db.prepare("INSERT INTO CodeTableRows (TableNo, ValueNo, ValueCode, Description) VALUES (?, ?, ?, ?)");
    seedCodeTable(insert, CodeTable::States, kStates);
    seedCodeTable(insert, CodeTable::PhoneTypes, kPhoneTypes);
    seedCodeTable(insert, CodeTable::MiscNumberTypes, kMiscNumberTypes);

    auto preference = db.prepare("INSERT INTO HostPreferences (Section, Name, Value) VALUES (?, ?, ?)");
    // This is the row that ReadHostPreference returns for a new database.
    preference.bind(1, "MIPerson").bind(2, "Alternate SSN Label").bind(3, "SSN Attribute");
    preference.run();
}

}  // namespace corv::refhost
