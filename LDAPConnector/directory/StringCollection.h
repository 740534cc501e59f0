#pragma once
// An ordered list of strings, positions 1 to Count(); a query's AttributesToLoad.

#include "host/OrderedCollection.h"

#include <cstdint>
#include <string>

namespace corv {

class StringCollection : public Object {
public:
    void Add(const std::string& item);
    void Remove(std::int32_t index);
    std::int32_t Count() const;
    void Clear();
    std::string Item(std::int32_t index) const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    OrderedCollection items_;
};

}  // namespace corv
