#include "plugin/MappingTable.h"

#include "host/Error.h"

namespace corv {
namespace {

constexpr const char* kMappingTable = "LdapPersonSearch_MappingTable";

// The host takes its conditions as an array holding one SQL condition each.
Variant oneCondition(std::string condition) { return Variant(Variant::Array{Variant(std::move(condition))}); }

// The host's answer compared with 0 as a variant would be: Null and Empty are
// not greater, a number or numeric text by its value, any other text is a type mismatch.
bool greaterThanZero(const Variant& value) {
    if (value.isNull() || value.isEmpty()) return false;
    if (!value.isNumeric()) raiseStandard(errc::TypeMismatch);
    return value.toDouble() > 0;
}

}  // namespace

bool MappingTable::IsImported(const std::string& ldapId) const {
    const auto data = host_.NewDataAccess();
    const std::string literal = data->SqlText(ldapId);
    return greaterThanZero(
        data->LookupValue(kMappingTable, "Count(PersonNo) As TotalCount", oneCondition("LdapId = " + literal)));
}

Variant MappingTable::GetMappedPersonNo(const std::string& ldapId) const {
    const auto data = host_.NewDataAccess();
    const std::string literal = data->SqlText(ldapId);
    return data->LookupValue(kMappingTable, "PersonNo", oneCondition("LdapId=" + literal));
}

void MappingTable::AddMapping(std::int32_t personNo, const std::string& ldapId) const {
    const auto data = host_.NewDataAccess();
    const std::string literal = data->SqlText(ldapId);
    data->ExecuteSql(std::string("INSERT INTO ") + kMappingTable + " (PersonNo, LdapId) VALUES (" +
                     std::to_string(personNo) + "," + literal + ")");
}

void MappingTable::RemoveMapping(std::int32_t personNo) const {
    const auto data = host_.NewDataAccess();
    data->DeleteRows(kMappingTable, oneCondition("PersonNo=" + std::to_string(personNo)));
}

}  // namespace corv
