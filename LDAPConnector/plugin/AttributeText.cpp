/*
 * Gives an attribute's text: a collection yields its first item's text, and any other value yields
 * its own text.
 */
#include "plugin/AttributeText.h"

#include "host/OrderedCollection.h"

namespace corv {

std::string AttributeValueToText(const Variant& value) {
    if (value.isObject()) {
        if (auto values = value.objectAs<OrderedCollection>()) return values->Item(1).text();
    }
    return value.text();
}

}  // namespace corv
