#pragma once
// The host's code tables (table CodeTableRows). Seeded in a new database:
//   59  states, the District of Columbia and the territories: code = postal
//       abbreviation ("CA"), value numbers 1.. in code order
//   69  phone types: "Home" 1, "Work" 2, "Cell" 3, "Fax" 4, "Pager" 5, "Other" 6
//   86  miscellaneous-number types: "Employee ID" 1, "Badge Number" 2,
//       "Student Number" 3, "Driver License" 4, "Passport Number" 5, "Other" 6
//
// GetCodeTable gives, in value-number order:
//   <CodeTable TableNo="69">
//     <Row><ValueCode>Home</ValueCode><ValueNo>1</ValueNo><Description>...</Description></Row>
//     ...
//   </CodeTable>
// A table without rows gives the document element alone.

#include "host/HostObjects.h"

#include <memory>

namespace corv::refhost {

class HostDatabase;

class HostCodeTables : public CodeTables {
public:
    explicit HostCodeTables(std::shared_ptr<HostDatabase> database);

    std::shared_ptr<pugi::xml_document> GetCodeTable(std::int16_t table) override;
    // Text; Null when the value is Empty, Null, not a whole 32-bit number, or
    // has no row.
    Variant CodeFromValueNo(std::int16_t table, const Variant& valueNo) override;
    // Int32. Codes compare without regard to ASCII case ("ca" finds "CA");
    // an unknown code gives 0, the number that stands for no value.
    Variant ValueNoFromCode(std::int16_t table, const std::string& code) override;

private:
    std::shared_ptr<HostDatabase> database_;
};

}  // namespace corv::refhost
