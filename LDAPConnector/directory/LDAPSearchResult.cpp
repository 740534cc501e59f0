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

}  // namespace

LDAPSearchResult::LDAPSearchResult()
    : attributes_(std::make_shared<OrderedCollection>()), attributeNames_(std::make_shared<OrderedCollection>()) {}

bool LDAPSearchResult::HasAttribute(const std::string& sAttributeName) const {
    return attributeNames_->Contains(sAttributeName);
}

void LDAPSearchResult::LoadFromRow(DirectoryRows& rows) {
    const std::vector<DirectoryField>& fields = rows.Fields();
    auto attributes = std::make_shared<OrderedCollection>();
    auto attributeNames = std::make_shared<OrderedCollection>();
    attributes->Reserve(fields.size());
    attributeNames->Reserve(fields.size());
    for (const DirectoryField& field : fields) {
        if (IsMultiValuedField(field)) {
            // array() raises a type mismatch for a value that is not an array.
            const Variant::Array& array = field.value.array();
            auto values = std::make_shared<OrderedCollection>();
            values->Reserve(array.size());
            for (const Variant& value : array) values->Add(value);
            AddUnlessPresent(*attributes, Variant(std::shared_ptr<Object>(std::move(values))), field.name);
        } else {
            AddUnlessPresent(*attributes, field.value, field.name);
        }
        AddUnlessPresent(*attributeNames, Variant(field.name), field.name);
    }
    attributes_ = std::move(attributes);
    attributeNames_ = std::move(attributeNames);
}

}  // namespace corv
