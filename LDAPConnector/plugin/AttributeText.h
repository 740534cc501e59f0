#pragma once
// The text of a directory attribute value, as the search, the result list and
// the import read it.

#include "host/Variant.h"

#include <string>

namespace corv {

// A multi-valued attribute gives its first value (an empty one raises 9);
// Null and Empty give "".
std::string AttributeValueToText(const Variant& value);

}  // namespace corv
