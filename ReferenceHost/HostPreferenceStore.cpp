/*
 * Keeps typed preference values, keyed by exact text, in the Preferences table, and holds writes
 * in an in-memory map until Commit. Reads go through Find, which checks that map before the table;
 * the typed readers then convert between text, number and flag. Commit upserts every held entry in
 * one transaction and empties the map only after the transaction commits, so later Finds fall
 * through to the stored rows.
 */
#include "HostPreferenceStore.h"

#include "host/AsciiCase.h"
#include "HostDatabase.h"
#include "host/Error.h"

#include <set>

namespace corv::refhost {
namespace {

constexpr const char* kText = "text";
constexpr const char* kNumber = "number";
constexpr const char* kFlag = "flag";

// Gives the text stored in the Type column; every type other than Int32 and Boolean is stored as
// text.
const char* typeName(const Variant& value) {
    switch (value.type()) {
    case VarType::Int32: return kNumber;
    case VarType::Boolean: return kFlag;
    default: return kText;
    }
}

// Gives a number only for text that the Variant calls numeric and that fits in 32 bits: "12" gives
// 12, while "abc" and "5000000000" give nothing.
std::optional<std::int32_t> numberFromText(const Variant& text) {
    if (!text.isNumeric()) return std::nullopt;
    try {
        return text.toInt32();
    } catch (const Error&) {
        return std::nullopt;  // outside the 32-bit range
    }
}

}  // namespace

HostPreferenceStore::HostPreferenceStore(std::shared_ptr<HostDatabase> database) : database_(std::move(database)) {}

std::optional<Variant> HostPreferenceStore::Find(const std::string& key) {
    // A held write wins over the stored row, so the next read sees a value that is written but not
    // yet committed.
    if (auto it = pending_.find(key); it != pending_.end()) return it->second;
    auto select = database_->connection().prepare("SELECT Type, Value FROM Preferences WHERE Key = ?");
    select.bind(1, key);
    if (!select.step()) return std::nullopt;
    const std::string type = select.text(0);
    // The Type column decides how Value is rebuilt: a flag stored as 1 or 0 comes back as Boolean,
    // and any other type comes back as text.
    if (type == kNumber) return Variant(static_cast<std::int32_t>(select.integer(1)));
    if (type == kFlag) return Variant(select.integer(1) != 0);
    return Variant(select.text(1));
}

std::vector<std::string> HostPreferenceStore::Keys() {
    // The std::set merges a key that is both stored and held into one entry and sorts the keys by
    // byte.
    std::set<std::string> keys;
    auto select = database_->connection().prepare("SELECT Key FROM Preferences");
    while (select.step()) keys.insert(select.text(0));
    for (const auto& entry : pending_) keys.insert(entry.first);
    return {keys.begin(), keys.end()};
}

std::string HostPreferenceStore::ReadText(const std::string& key, const std::string& defaultValue) {
    const auto value = Find(key);
    return value ? value->text() : defaultValue;
}

std::int32_t HostPreferenceStore::ReadNumber(const std::string& key, std::int32_t defaultValue) {
    const auto value = Find(key);
    if (!value) return defaultValue;
    switch (value->type()) {
    case VarType::Int32: return value->toInt32();
    case VarType::Boolean: return value->toInt32();  // True is -1
    default: return numberFromText(*value).value_or(defaultValue);
    }
}

bool HostPreferenceStore::ReadFlag(const std::string& key, bool defaultValue) {
    const auto value = Find(key);
    if (!value) return defaultValue;
    switch (value->type()) {
    case VarType::Boolean:
    // Both types compare through their double value, so any nonzero number and the Boolean True
    // give true.
    case VarType::Int32: return value->toDouble() != 0.0;
    default: {
        const std::string text = value->text();
        if (EqualsIgnoringAsciiCase(text, "True")) return true;
        if (EqualsIgnoringAsciiCase(text, "False")) return false;
        const auto number = numberFromText(*value);
        // After the words True and False, a numeric text decides: "0" gives false and "7" gives
        // true, while text such as "yes" falls back to the default.
        return number ? *number != 0 : defaultValue;
    }
    }
}

void HostPreferenceStore::WriteText(const std::string& key, const std::string& value) { pending_[key] = Variant(value); }

void HostPreferenceStore::WriteNumber(const std::string& key, std::int32_t value) { pending_[key] = Variant(value); }

void HostPreferenceStore::WriteFlag(const std::string& key, bool value) { pending_[key] = Variant(value); }

void HostPreferenceStore::Commit() {
    if (pending_.empty()) return;
    auto& db = database_->connection();
    sqlite::Transaction transaction(db);
    auto upsert = db.prepare(
        "INSERT INTO Preferences (Key, Type, Value) VALUES (?, ?, ?) "
        "ON CONFLICT (Key) DO UPDATE SET Type = excluded.Type, Value = excluded.Value");
    for (const auto& [key, value] : pending_) {
        upsert.bind(1, key).bind(2, typeName(value));
        if (value.type() == VarType::Text)
            upsert.bind(3, value.text());
        else
            upsert.bind(3, std::int64_t{value.type() == VarType::Boolean ? (value.toDouble() != 0.0 ? 1 : 0)
                                                                         : value.toInt32()});
        upsert.run();
        // Clearing the last entry's bindings lets the one prepared upsert take the next entry.
        upsert.reset();
    }
    transaction.commit();
    // Only now: a failure above leaves the writes pending, so Commit can be retried.
    pending_.clear();
}

}  // namespace corv::refhost
