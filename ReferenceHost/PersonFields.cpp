/*
 * Holds the person layout as constant arrays of field definitions, grouped into three sections.
 * personSections hands these out as a view of static storage, so the span stays valid for the
 * whole program.
 */
#include "PersonFields.h"

#include <array>

namespace corv::refhost {
namespace {

// Short aliases for the two kinds keep the field tables compact.
constexpr FieldKind T = FieldKind::Text;
constexpr FieldKind N = FieldKind::Number;

// PersonNo must stay the first field of this section, because the schema builder turns it into the
// autoincrement key.
constexpr std::array kPersonFields{
    FieldDef{kPersonNoField, N, 0},
    FieldDef{"MNU", T, 20},
    FieldDef{"StudentID", T, 20},
    FieldDef{"MNUTypeNo", N, 0},
};

constexpr std::array kNameFields{
    FieldDef{"FirstName", T, 30},
    FieldDef{"LastName", T, 30},
    FieldDef{"SSN", T, 9},
};

constexpr std::array kAddressFields{
    FieldDef{"Address", T, 50},     FieldDef{"Address2", T, 50},   FieldDef{"PhoneNo", T, 10},
    FieldDef{"PhonTypNo", N, 0},    FieldDef{"PhoneNo2", T, 10},   FieldDef{"PhonTypNo2", N, 0},
    FieldDef{"PhoneNo3", T, 10},    FieldDef{"PhonTypNo3", N, 0},  FieldDef{"EmailAddress", T, 80},
    FieldDef{"City", T, 30},        FieldDef{"State", N, 0},       FieldDef{"ZipCode", T, 9},
};

constexpr std::array kSections{
    SectionDef{"Person", "Persons", false, kPersonFields},
    SectionDef{"Names", "PersonNames", true, kNameFields},
    SectionDef{"Addresses", "PersonAddresses", true, kAddressFields},
};

}  // namespace

std::span<const SectionDef> personSections() { return kSections; }

}  // namespace corv::refhost
