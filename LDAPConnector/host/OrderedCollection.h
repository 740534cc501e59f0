#pragma once
// The ordered collection every collection of the system rests on: items at
// positions 1 to Count() in insertion order, optionally under a text key.
// Keyed look-ups ignore case (ASCII letters).
//
// Errors: a key already present raises 457 (duplicate key), a key not present
// raises 5 (invalid argument), a position outside 1..Count() raises 9.

#include "Object.h"
#include "Variant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corv {

class OrderedCollection : public Object {
public:
    // Appends an item, with or without a key.
    void Add(Variant item);
    void Add(Variant item, std::string_view key);

    // Makes room for `count` items in all, so that adding up to that many
    // moves nothing.
    void Reserve(std::size_t count);

    // Removes the item at a position; later items move up.
    void Remove(std::int32_t position);

    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }

    const Variant& Item(std::int32_t position) const;
    const Variant& Item(std::string_view key) const;

    // True when an item has this key (case ignored); raises nothing.
    bool Contains(std::string_view key) const;

    // Items in order, for range-for (the collection's enumerator).
    std::vector<Variant>::const_iterator begin() const { return items_.begin(); }
    std::vector<Variant>::const_iterator end() const { return items_.end(); }

private:
    std::optional<std::size_t> find(std::string_view key) const;

    std::vector<Variant> items_;
    std::vector<std::optional<std::string>> keys_;  // parallel to items_
};

}  // namespace corv
