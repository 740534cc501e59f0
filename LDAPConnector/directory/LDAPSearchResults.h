#pragma once
// The ordered list of entries that one search returned.

#include "directory/LDAPSearchResult.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corv {

class LDAPSearchResults : public Object {
public:
    void Add(std::shared_ptr<LDAPSearchResult> result);
    void Remove(std::int32_t index);
    std::int32_t Count() const;
    std::shared_ptr<LDAPSearchResult> Item(std::int32_t index) const;

    // Replaces the contents with one entry per row, until the rows end.
    void LoadFromRows(DirectoryRows& rows);

    std::vector<std::shared_ptr<LDAPSearchResult>>::const_iterator begin() const { return entries_.begin(); }
    std::vector<std::shared_ptr<LDAPSearchResult>>::const_iterator end() const { return entries_.end(); }

private:
    std::vector<std::shared_ptr<LDAPSearchResult>> entries_;
};

}  // namespace corv
