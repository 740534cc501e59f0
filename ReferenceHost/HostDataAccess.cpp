#include "HostDataAccess.h"

#include "HostDatabase.h"
#include "HostErrors.h"
#include "host/Error.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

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

bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// SQL text with its string literals taken out: "?" in their place, their
// values in order. Lookups that differ only in their literals (the same
// condition for another id) then share one prepared statement, which gives
// the same rows as the literal would. Only a literal that begins a token is
// taken (X'..' blobs and the like stay). No form is given for a text that
// holds parameters of its own or leaves a quote or comment open; it is then
// run as it stands.
struct LiteralsTaken {
    std::string text;
    std::vector<std::string> values;
};

std::optional<LiteralsTaken> takeStringLiterals(std::string_view sql) {
    LiteralsTaken out;
    out.text.reserve(sql.size());
    std::size_t i = 0;
    const auto copyThrough = [&](std::size_t end) {  // copies sql[i, end) unchanged
        out.text.append(sql.substr(i, end - i));
        i = end;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
        if (c == '\'') {
            std::string value;
            std::size_t end = i + 1;
            for (;; ++end) {
                if (end >= sql.size()) return std::nullopt;
                if (sql[end] != '\'') {
                    value += sql[end];
                } else if (end + 1 < sql.size() && sql[end + 1] == '\'') {
                    value += '\'';
                    ++end;
                } else {
                    break;
                }
            }
            if (i > 0 && isWordChar(sql[i - 1])) {
                copyThrough(end + 1);
            } else {
                out.text += '?';
                out.values.push_back(std::move(value));
                i = end + 1;
            }
        } else if (c == '"' || c == '`' || c == '[') {
            const std::size_t close = sql.find(c == '[' ? ']' : c, i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            copyThrough(close + 1);
        } else if (c == '-' && next == '-') {
            copyThrough(std::min(sql.find('\n', i), sql.size()));
        } else if (c == '/' && next == '*') {
            const std::size_t close = sql.find("*/", i + 2);
            if (close == std::string_view::npos) return std::nullopt;
            copyThrough(close + 2);
        } else if (c == '?' || c == ':' || c == '@' || c == '$') {
            return std::nullopt;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

// Resets a kept statement when its use ends, so it holds no read lock.
class ResetWhenDone {
public:
    explicit ResetWhenDone(sqlite::Statement& statement) : statement_(statement) {}
    ~ResetWhenDone() { statement_.reset(); }
    ResetWhenDone(const ResetWhenDone&) = delete;
    ResetWhenDone& operator=(const ResetWhenDone&) = delete;

private:
    sqlite::Statement& statement_;
};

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
    sqlite::Connection& db = database_->connection();
    const std::string head = "SELECT " + expression + " FROM " + checkedTable(table);
    const std::string where = whereClause(conditions);
    // A look-up is often repeated with other values (one per directory entry):
    // the conditions' literals are bound to a kept statement. Anything that
    // does not prepare that way runs as written, with its own errors.
    std::optional<LiteralsTaken> shaped;
    if (expression.find_first_of("?:@$") == std::string::npos) shaped = takeStringLiterals(where);
    std::shared_ptr<sqlite::Statement> kept;
    if (shaped) {
        try {
            kept = db.cached(head + shaped->text + " LIMIT 1");
        } catch (const Error&) {
            kept = nullptr;
        }
    }
    if (kept) {
        ResetWhenDone reset(*kept);
        for (std::size_t n = 0; n < shaped->values.size(); ++n) kept->bind(static_cast<int>(n + 1), shaped->values[n]);
        return kept->step() ? kept->value(0) : Variant::null();
    }
    auto select = db.prepare(head + where + " LIMIT 1");
    return select.step() ? select.value(0) : Variant::null();
}

void HostDataAccess::DeleteRows(const std::string& table, const Variant& conditions) {
    database_->connection().prepare("DELETE FROM " + checkedTable(table) + whereClause(conditions)).run();
}

void HostDataAccess::ExecuteSql(const std::string& statement) { database_->connection().prepare(statement).run(); }

}  // namespace corv::refhost
