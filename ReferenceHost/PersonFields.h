#pragma once
// The reference host's person: its sections, fields and field lengths. One
// table per section holds the saved values; a column is named like its field.
//
//   section      table            rows   fields (text length)
//   "Person"     Persons          one    PersonNo (number, set by Save), MNU (20),
//                                        StudentID (20), MNUTypeNo (number)
//   "Names"      PersonNames      many   FirstName (30), LastName (30), SSN (9)
//   "Addresses"  PersonAddresses  many   Address (50), Address2 (50), PhoneNo (10),
//                                        PhonTypNo (number), PhoneNo2 (10), PhonTypNo2,
//                                        PhoneNo3 (10), PhonTypNo3, EmailAddress (80),
//                                        City (30), State (number, code table 59),
//                                        ZipCode (9)
//
// Rows of "Names" and "Addresses" are stored with their position (RowNo, from 1).

#include <cstdint>
#include <span>
#include <string_view>

namespace corv::refhost {

enum class FieldKind {
    Text,    // a text of at most maxLength characters; the empty text is stored as Null
    Number,  // a signed 32-bit number
};

struct FieldDef {
    std::string_view name;
    FieldKind kind;
    std::int16_t maxLength;  // characters for a text field; 0 for a number field
};

struct SectionDef {
    std::string_view name;
    std::string_view table;
    bool multiRow;  // false: the single "Person" record
    std::span<const FieldDef> fields;
};

// The three sections in the order "Person", "Names", "Addresses".
std::span<const SectionDef> personSections();

// The key field of the "Person" section, set by Save; read only.
inline constexpr std::string_view kPersonNoField = "PersonNo";

}  // namespace corv::refhost
