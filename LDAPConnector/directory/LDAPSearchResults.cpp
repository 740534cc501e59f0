#include "LDAPSearchResults.h"

#include "host/Error.h"

#include <utility>

namespace corv {

void LDAPSearchResults::Add(std::shared_ptr<LDAPSearchResult> result) { entries_.push_back(std::move(result)); }

void LDAPSearchResults::Remove(std::int32_t index) {
    if (index < 1 || index > Count()) raiseStandard(errc::SubscriptOutOfRange);
    entries_.erase(entries_.begin() + (index - 1));
}

std::int32_t LDAPSearchResults::Count() const { return static_cast<std::int32_t>(entries_.size()); }

std::shared_ptr<LDAPSearchResult> LDAPSearchResults::Item(std::int32_t index) const {
    if (index < 1 || index > Count()) raiseStandard(errc::SubscriptOutOfRange);
    return entries_[static_cast<std::size_t>(index - 1)];
}

void LDAPSearchResults::LoadFromRows(DirectoryRows& rows) {
    // Failures are not handled here: they end the loop and reach the query,
    // which maps them. The entries are collected aside so that a failure
    // leaves this collection as it was.
    std::vector<std::shared_ptr<LDAPSearchResult>> loaded;
    while (!rows.AtEnd()) {
        auto entry = std::make_shared<LDAPSearchResult>();
        entry->LoadFromRow(rows);
        loaded.push_back(std::move(entry));
        rows.MoveNext();
    }
    entries_ = std::move(loaded);
}

}  // namespace corv
