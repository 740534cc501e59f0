#include "LDAPSearchResult.h"

#include "host/Error.h"

namespace corv {
namespace {

// A field of the variant type carries every value of a multi-valued attribute
// as an array; a Null one is an attribute the entry lacks.
bool IsMultiValuedField(const DirectoryField& field) {
    return field.type == field_type::Variant && !field.value.isNull();
}

// A row may name one attribute twice; the first field wins, so the
// collection's duplicate-key error is skipped. Every other error is raised.
void AddUnlessPresent(OrderedCollection& collection, Variant item, const std::string& key) {
    try {
        collection.Add(std::move(item), key);
    } catch (const Error& e) {
        if (e.number() != errc::DuplicateKey) throw;
    }
}

// What one name or value takes in memory, roughly: its text and the
// bookkeeping around it (variant, collection item, key).
constexpr std::size_t kItemOverheadBytes = 96;

std::size_t TextFootprint(std::string_view text) { return text.size() + kItemOverheadBytes; }
std::size_t ValueFootprint(const Variant& value) {
    return value.isText() ? TextFootprint(value.textView()) : kItemOverheadBytes;
}

}  // namespace

LDAPSearchResult::LDAPSearchResult()
    : attributes_(std::make_shared<OrderedCollection>()), attributeNames_(std::make_shared<OrderedCollection>()) {}

bool LDAPSearchResult::HasAttribute(const std::string& sAttributeName) const {
    return attributeNames_->Contains(sAttributeName);
}

void LDAPSearchResult::LoadFromRow(DirectoryRows& rows) {
    // The values move from the row into the collections: a large value is held once.
    std::vector<DirectoryField> fields = rows.TakeFields();
    auto attributes = std::make_shared<OrderedCollection>();
    auto attributeNames = std::make_shared<OrderedCollection>();
    attributes->Reserve(fields.size());
    attributeNames->Reserve(fields.size());
    std::size_t footprint = 0;
    for (DirectoryField& field : fields) {
        footprint += TextFootprint(field.name);
        if (IsMultiValuedField(field)) {
            // takeArray raises a type mismatch for a value that is not an array.
            Variant::Array array = field.value.takeArray();
            auto values = std::make_shared<OrderedCollection>();
            values->Reserve(array.size());
            for (Variant& value : array) {
                footprint += ValueFootprint(value);
                values->Add(std::move(value));
            }
            AddUnlessPresent(*attributes, Variant(std::shared_ptr<Object>(std::move(values))), field.name);
        } else {
            footprint += ValueFootprint(field.value);
            AddUnlessPresent(*attributes, std::move(field.value), field.name);
        }
        AddUnlessPresent(*attributeNames, Variant(field.name), field.name);
    }
    attributes_ = std::move(attributes);
    attributeNames_ = std::move(attributeNames);
    footprint_ = footprint;
}

}  // namespace corv
