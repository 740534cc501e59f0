#include "HostDataAccess.h"

#include "HostDatabase.h"
#include "HostErrors.h"
#include "host/Error.h"

#include <algorithm>

namespace corv::refhost {
namespace {

bool isIdentifier(const std::string& name) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return !name.empty() && letter(name.front()) &&
           std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); });
}

const std::string& checkedTable(const std::string& table) {
    if (!isIdentifier(table))
        throw Error(errnum::BadTableName, kSource, "'" + table + "' is not a plain table name");
    return table;
}

bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// " WHERE (c1) AND (c2)", or nothing when there is no condition.
std::string whereClause(const Variant& conditions) {
    std::vector<std::string> texts;
    switch (conditions.type()) {
    case VarType::Empty:
    case VarType::Null: break;
    case VarType::Array:
        for (const Variant& condition : conditions.array()) texts.push_back(condition.text());
        break;
    default: texts.push_back(conditions.text()); break;
    }
    std::string clause;
    for (const std::string& text : texts) {
        if (isBlank(text)) continue;
        clause += clause.empty() ? " WHERE (" : " AND (";
        clause += text;
        clause += ")";
    }
    return clause;
}

std::string hexBytes(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0x0f];
    }
    return hex;
}

}  // namespace

HostDataAccess::HostDataAccess(std::shared_ptr<HostDatabase> database) : database_(std::move(database)) {}

std::string HostDataAccess::SqlText(const std::string& text) {
    // A blob of the text's bytes cast to text reads back byte for byte, NUL included.
    if (text.find('\0') != std::string::npos) return "CAST(X'" + hexBytes(text) + "' AS TEXT)";
    std::string literal = "'";
    for (char c : text) {
        if (c == '\'') literal += '\'';
        literal += c;
    }
    return literal + "'";
}

Variant HostDataAccess::LookupValue(const std::string& table, const std::string& expression,
                                    const Variant& conditions) {
    auto select = database_->connection().prepare("SELECT " + expression + " FROM " + checkedTable(table) +
                                                  whereClause(conditions) + " LIMIT 1");
    return select.step() ? select.value(0) : Variant::null();
}

void HostDataAccess::DeleteRows(const std::string& table, const Variant& conditions) {
    database_->connection().prepare("DELETE FROM " + checkedTable(table) + whereClause(conditions)).run();
}

void HostDataAccess::ExecuteSql(const std::string& statement) { database_->connection().prepare(statement).run(); }

}  // namespace corv::refhost
