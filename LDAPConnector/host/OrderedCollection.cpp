/*
 * Keeps items and their optional keys in two vectors that grow and shrink together, so index i of
 * one always belongs to index i of the other. Positions seen by callers are 1-based and map to
 * index position - 1. Keyed look-ups scan the keys in order and compare ASCII letters without
 * case.
 */
#include "OrderedCollection.h"

#include "AsciiCase.h"
#include "Error.h"

namespace corv {

void OrderedCollection::Add(Variant item) {
    items_.push_back(std::move(item));
    keys_.emplace_back();
}

void OrderedCollection::Add(Variant item, std::string_view key) {
    // The duplicate check runs before either vector changes, so a raised 457 leaves the collection
    // as it was.
    if (find(key)) raiseStandard(errc::DuplicateKey);
    items_.push_back(std::move(item));
    keys_.emplace_back(std::string(key));
}

void OrderedCollection::Reserve(std::size_t count) {
    items_.reserve(count);
    keys_.reserve(count);
}

void OrderedCollection::Remove(std::int32_t position) {
    if (position < 1 || position > Count()) raiseStandard(errc::SubscriptOutOfRange);
    items_.erase(items_.begin() + (position - 1));
    keys_.erase(keys_.begin() + (position - 1));
}

const Variant& OrderedCollection::Item(std::int32_t position) const {
    if (position < 1 || position > Count()) raiseStandard(errc::SubscriptOutOfRange);
    return items_[static_cast<std::size_t>(position - 1)];
}

const Variant& OrderedCollection::Item(std::string_view key) const {
    auto index = find(key);
    if (!index) raiseStandard(errc::InvalidArgument);
    return items_[*index];
}

bool OrderedCollection::Contains(std::string_view key) const { return find(key).has_value(); }

std::optional<std::size_t> OrderedCollection::find(std::string_view key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] && EqualsIgnoringAsciiCase(*keys_[i], key)) return i;
    return std::nullopt;
}

}  // namespace corv
