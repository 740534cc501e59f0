#pragma once
// The one value type of the system, after the platform's variant: Empty, Null,
// Boolean, 16- and 32-bit integers, Double, Text (UTF-8), Array (lower bound 0)
// and Object (a shared reference).
//
//   Variant v = 42;           v.text() == "42"
//   Variant::null().text()    == ""
//   Variant(2.5).toInt32()    == 2   (halves go to the even neighbour)

#include "Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corv {

enum class VarType : std::uint16_t {
    Empty = 0,
    Null = 1,
    Int16 = 2,
    Int32 = 3,
    Double = 5,
    Text = 8,
    Object = 9,
    Boolean = 11,
    Array = 0x200C,  // array of variants
};

class Variant {
public:
    using Array = std::vector<Variant>;

    Variant() = default;  // Empty
    static Variant null();
    Variant(bool value) : value_(value) {}
    Variant(std::int16_t value) : value_(value) {}
    Variant(std::int32_t value) : value_(value) {}
    Variant(double value) : value_(value) {}
    Variant(std::string value) : value_(std::move(value)) {}
    Variant(const char* value) : value_(std::string(value)) {}
    Variant(Array values);
    Variant(std::shared_ptr<Object> object) : value_(std::move(object)) {}

    VarType type() const;
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isNull() const { return type() == VarType::Null; }
    bool isText() const { return type() == VarType::Text; }
    bool isArray() const { return type() == VarType::Array; }
    bool isObject() const { return type() == VarType::Object; }

    // The text that joining the value with the empty text gives: "" for Empty
    // and Null, plain decimal for numbers, "True"/"False" for booleans.
    // Arrays and objects raise a type mismatch (13).
    std::string text() const;
    // The held text itself, without a copy; other types raise 13.
    std::string_view textView() const;

    // True for numbers and booleans, and for a text that reads as a number
    // (blanks around it, sign, digits, one decimal point, exponent).
    bool isNumeric() const;

    // Numeric value; Null raises 94, arrays, objects and non-numeric texts 13.
    double toDouble() const;

    // Conversion to a signed 32-bit integer: fractions to the nearest integer,
    // halves to the even neighbour; outside the range raises overflow (6).
    std::int32_t toInt32() const;

    // Access to the held array or object; a different type raises 13.
    const Array& array() const;
    // The held array, moved out when no other variant shares it (copied
    // otherwise), so that large values are not copied on their way; this
    // variant is left Empty. A different type raises 13.
    Array takeArray();
    const std::shared_ptr<Object>& object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(object()); }

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    using Storage = std::variant<std::monostate, NullTag, bool, std::int16_t, std::int32_t, double,
                                 std::string, std::shared_ptr<const Array>, std::shared_ptr<Object>>;
    Storage value_;
};

}  // namespace corv
