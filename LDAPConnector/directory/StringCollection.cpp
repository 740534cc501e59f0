/*
 * Stores each string as a Variant in an OrderedCollection and reads it back as text. Positions go
 * through unchanged.
 */
#include "StringCollection.h"

namespace corv {

void StringCollection::Add(const std::string& item) { items_.Add(Variant(item)); }

void StringCollection::Remove(std::int32_t index) { items_.Remove(index); }

std::int32_t StringCollection::Count() const { return items_.Count(); }

void StringCollection::Clear() { items_ = OrderedCollection(); }

std::string StringCollection::Item(std::int32_t index) const { return items_.Item(index).text(); }

}  // namespace corv
