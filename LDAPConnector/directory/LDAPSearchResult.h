#pragma once
// One directory entry: its attribute values by attribute name.
//
// Attributes(): one item per field of the row, key = the field's name; the item
// is the value itself (text, number or Null) or, for a multi-valued attribute,
// a std::shared_ptr<OrderedCollection> of its values in order.
// AttributeNames(): the names, item = key = name, in field order.

#include "directory/DirectoryClient.h"
#include "host/OrderedCollection.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace corv {

class LDAPSearchResult : public Object {
public:
    LDAPSearchResult();

    const OrderedCollection& Attributes() const { return *attributes_; }
    const OrderedCollection& AttributeNames() const { return *attributeNames_; }

    // Indexing a result by a name reads Attributes() (a missing name raises 5).
    const Variant& operator[](std::string_view name) const { return attributes_->Item(name); }

    // True when the row had a field of that name (case ignored), even a Null one.
    bool HasAttribute(const std::string& sAttributeName) const;

    // Reads the current row of `rows` (never moves it), taking its values
    // over (DirectoryRows::TakeFields).
    void LoadFromRow(DirectoryRows& rows);

    // About how many bytes the entry's names and values take (for SearchMemory).
    std::size_t Footprint() const { return footprint_; }

private:
    std::shared_ptr<OrderedCollection> attributes_;
    std::shared_ptr<OrderedCollection> attributeNames_;
    std::size_t footprint_ = 0;
};

}  // namespace corv
