/*
 * Answers code-table queries from the CodeTableRows table over the shared host database
 * connection. GetCodeTable builds a new XML document on each call, with one Row element per stored
 * row of the table. The two conversion methods each prepare a query of at most one row: one maps a
 * value number to its code text, the other maps a code back to its number.
 */
#include "HostCodeTables.h"

#include "HostDatabase.h"
#include "host/Error.h"

#include <pugixml.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace corv::refhost {

HostCodeTables::HostCodeTables(std::shared_ptr<HostDatabase> database) : database_(std::move(database)) {}

std::shared_ptr<pugi::xml_document> HostCodeTables::GetCodeTable(std::int16_t table) {
    auto document = std::make_shared<pugi::xml_document>();
    auto root = document->append_child("CodeTable");
    root.append_attribute("TableNo") = std::to_string(table).c_str();

    auto select = database_->connection().prepare(
        "SELECT ValueCode, ValueNo, Description FROM CodeTableRows WHERE TableNo = ? ORDER BY ValueNo");
    select.bind(1, std::int64_t{table});
    while (select.step()) {
        auto row = root.append_child("Row");
        row.append_child("ValueCode").text() = select.text(0).c_str();
        row.append_child("ValueNo").text() = std::to_string(select.integer(1)).c_str();
        row.append_child("Description").text() = select.text(2).c_str();
    }
    return document;
}

Variant HostCodeTables::CodeFromValueNo(std::int16_t table, const Variant& valueNo) {
    // Any value that is not numeric gives Null before any query is made.
    if (!valueNo.isNumeric()) return Variant::null();
    double number = 0;
    try {
        // A conversion that raises an Error also gives Null, not an error.
        number = valueNo.toDouble();
    } catch (const Error&) {
        return Variant::null();
    }
    // Fractions and numbers outside the 32-bit range give Null. For example, 3.5 fails the trunc
    // test, while 3.0 passes and is bound as the integer 3.
    if (number != std::trunc(number) || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
        return Variant::null();

    auto select = database_->connection().prepare("SELECT ValueCode FROM CodeTableRows WHERE TableNo = ? AND ValueNo = ?");
    select.bind(1, std::int64_t{table}).bind(2, static_cast<std::int64_t>(number));
    return select.step() ? Variant(select.text(0)) : Variant::null();
}

Variant HostCodeTables::ValueNoFromCode(std::int16_t table, const std::string& code) {
    auto select = database_->connection().prepare(
        "SELECT ValueNo FROM CodeTableRows WHERE TableNo = ? AND ValueCode = ? COLLATE NOCASE ORDER BY ValueNo LIMIT 1");
    select.bind(1, std::int64_t{table}).bind(2, code);
    // If several codes match without regard to case, ORDER BY ValueNo LIMIT 1 picks the lowest
    // number. When no row matches, the result is Int32 0, not Null.
    return Variant(select.step() ? static_cast<std::int32_t>(select.integer(0)) : std::int32_t{0});
}

}  // namespace corv::refhost
