// LDAPSearchResult::LoadFromRow (through LDAPSearchResults::LoadFromRows)
// over arbitrary rows: any field names (repeated, in other letter case), the
// multi-valued type 12 or other types, array and non-array values, Null.
//
// Properties: the only failure is corv::Error 13, raised exactly when a field
// of type 12 holds a value that is neither Null nor an array; otherwise each
// entry has one attribute per distinct name (letter case ignored), in the
// order of first appearance, holding the first such field's value (a
// collection of the array's values for a non-Null type-12 field), and
// HasAttribute answers by the names the row had.

#include "FuzzInput.h"
#include "ScriptedDirectoryClient.h"

#include "directory/LDAPSearchResults.h"
#include "host/Error.h"
#include "host/OrderedCollection.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace corv::fuzz {
namespace {

constexpr const char* kHarness = "rows";

std::string foldCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string flipCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// One field: a kind byte, then the name, then values after group separators.
//   bits 0-1: type 12 (0, 2), 202 (1), or the kind byte itself (3)
//   bits 2-4: Null, text, array of texts, Empty, 32-bit number, mixed array
//             (Null, number, nested array, boolean, text), double, boolean
//   bit 5:    the name of an earlier field of the row (picked by the name's length)
//   bit 6:    the name with its ASCII letters' case flipped
DirectoryField readField(const std::string& text, const std::vector<DirectoryField>& earlier) {
    FuzzInput in(text);
    const std::uint8_t kind = in.Byte();
    std::vector<std::string> parts = Split(in.Rest(), kGroupSeparator);
    DirectoryField field;
    field.name = parts[0];
    parts.erase(parts.begin());
    if ((kind & 0x20) && !earlier.empty()) field.name = earlier[field.name.size() % earlier.size()].name;
    if (kind & 0x40) field.name = flipCase(field.name);

    switch (kind & 0x3) {
    case 1: field.type = field_type::WideText; break;
    case 3: field.type = kind; break;
    default: field.type = field_type::Variant; break;
    }
    Variant::Array texts;
    for (const std::string& part : parts) texts.emplace_back(part);
    const std::string first = parts.empty() ? std::string() : parts[0];
    switch ((kind >> 2) & 0x7) {
    case 0: field.value = Variant::null(); break;
    case 1: field.value = Variant(first); break;
    case 2: field.value = Variant(texts); break;
    case 3: field.value = Variant(); break;
    case 4: field.value = Variant(static_cast<std::int32_t>(parts.size()) - 2); break;
    case 5: {
        Variant::Array mixed{Variant::null(), Variant(std::int32_t{7}), Variant(texts), Variant(true)};
        mixed.resize(parts.size() % (mixed.size() + 1));
        mixed.insert(mixed.end(), texts.begin(), texts.end());
        field.value = Variant(mixed);
        break;
    }
    case 6: field.value = Variant(static_cast<double>(first.size()) / 4.0); break;
    default: field.value = Variant(first.empty()); break;
    }
    return field;
}

bool same(const Variant& a, const Variant& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case VarType::Array: {
        const auto& x = a.array();
        const auto& y = b.array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i])) return false;
        return true;
    }
    case VarType::Object: return a.object() == b.object();
    default: return a.text() == b.text();
    }
}

bool breaksTheRow(const DirectoryField& field) {
    return field.type == field_type::Variant && !field.value.isNull() && !field.value.isArray();
}

void checkEntry(const LDAPSearchResult& entry, const std::vector<DirectoryField>& row) {
    // The first field of each name, in order.
    std::vector<const DirectoryField*> firsts;
    for (const DirectoryField& field : row) {
        bool seen = false;
        for (const DirectoryField* f : firsts) seen = seen || foldCase(f->name) == foldCase(field.name);
        if (!seen) firsts.push_back(&field);
    }
    const auto count = static_cast<std::int32_t>(firsts.size());
    if (entry.Attributes().Count() != count || entry.AttributeNames().Count() != count)
        Fail(kHarness, "the entry does not hold one attribute per distinct name");

    for (std::int32_t i = 1; i <= count; ++i) {
        const DirectoryField& field = *firsts[static_cast<std::size_t>(i - 1)];
        const Variant& name = entry.AttributeNames().Item(i);
        if (!name.isText() || name.text() != field.name)
            Fail(kHarness, "attribute name " + std::to_string(i) + " is not " + Printable(field.name));
        const Variant& value = entry.Attributes().Item(i);
        if (&value != &entry.Attributes().Item(field.name))
            Fail(kHarness, "the attribute's position and name give different items");
        if (field.type == field_type::Variant && !field.value.isNull()) {
            const auto values = value.isObject() ? value.objectAs<OrderedCollection>() : nullptr;
            if (!values) Fail(kHarness, "a multi-valued field did not become a collection");
            const auto& array = field.value.array();
            if (values->Count() != static_cast<std::int32_t>(array.size()))
                Fail(kHarness, "a multi-valued attribute lost or gained values");
            for (std::size_t k = 0; k < array.size(); ++k)
                if (!same(values->Item(static_cast<std::int32_t>(k + 1)), array[k]))
                    Fail(kHarness, "a multi-valued attribute holds other values than its field");
        } else if (!same(value, field.value)) {
            Fail(kHarness, "attribute " + Printable(field.name) + " holds another value than its first field");
        }
    }
    for (const DirectoryField& field : row) {
        if (!entry.HasAttribute(field.name) || !entry.HasAttribute(flipCase(field.name)))
            Fail(kHarness, "HasAttribute misses " + Printable(field.name));
    }
    std::string absent = "\x7F";
    for (const DirectoryField* field : firsts) absent += field->name;  // longer than every name
    if (entry.HasAttribute(absent)) Fail(kHarness, "HasAttribute finds a name the row did not have");
}

}  // namespace
}  // namespace corv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corv;
    using namespace corv::fuzz;

    FuzzInput in(data, size);
    std::vector<std::vector<DirectoryField>> rows;
    bool broken = false;
    while (!in.AtEnd() && rows.size() < 8) {
        FuzzInput row(in.Field(kRecordSeparator));
        std::vector<DirectoryField> fields;
        while (!row.AtEnd()) {
            fields.push_back(readField(row.Field(kUnitSeparator), fields));
            broken = broken || breaksTheRow(fields.back());
        }
        rows.push_back(std::move(fields));
    }

    test::ScriptedRows scripted(rows);
    LDAPSearchResults results;
    try {
        results.LoadFromRows(scripted);
    } catch (const Error& error) {
        if (!broken || error.number() != errc::TypeMismatch)
            Fail(kHarness, "LoadFromRow raised " + std::to_string(error.number()) + ": " + error.description());
        return 0;
    } catch (const std::exception& error) {
        Fail(kHarness, std::string("LoadFromRow raised something else than corv::Error: ") + error.what());
    }
    if (broken) Fail(kHarness, "a type-12 field with a single value was taken without an error");
    if (results.Count() != static_cast<std::int32_t>(rows.size())) Fail(kHarness, "not one entry per row");
    for (std::size_t i = 0; i < rows.size(); ++i) checkEntry(*results.Item(static_cast<std::int32_t>(i + 1)), rows[i]);
    return 0;
}
