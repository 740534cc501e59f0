/*
 * Implements the variant as a std::variant whose alternative index gives the VarType, with
 * conversions that raise through raiseStandard on failure. Texts become numbers only through
 * parseNumber, which accepts a whole trimmed decimal and raises overflow when it exceeds a double.
 * Numbers become text through formatDouble. Arrays sit behind a shared pointer to a const vector,
 * so copying a Variant shares the array, and takeArray moves it out when the variant is its sole
 * owner.
 */
#include "Variant.h"

#include "Error.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace corv {
namespace {

// Reads a whole text as a number: optional blanks, sign, digits with at most
// one decimal point, optional exponent, optional blanks. Nothing else.
std::optional<double> parseNumber(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto blank = [&](char c) { return c == ' ' || c == '\t'; };
    while (i < n && blank(text[i])) ++i;
    std::size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // At least one digit is needed on either side of the point: ".5" and "5." read as numbers,
    // while "." and "-" do not.
    if (digits == 0) return std::nullopt;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        std::size_t expDigits = 0;
        while (j < n && text[j] >= '0' && text[j] <= '9') ++j, ++expDigits;
        // An exponent marker needs digits, so "1e" and "1e+" are refused rather than read as 1.
        if (expDigits == 0) return std::nullopt;
        i = j;
    }
    std::size_t end = i;
    while (i < n && blank(text[i])) ++i;
    // Anything left after the trailing blanks, such as "12abc" or "0x1", rejects the whole text.
    if (i != n) return std::nullopt;
    const std::string number = text.substr(start, end - start);
    errno = 0;
    const double value = std::strtod(number.c_str(), nullptr);
    // Only an overflow to infinity raises: "1e999" raises 6, while an underflow such as "1e-400"
    // yields a value at or near zero.
    if (errno == ERANGE && std::isinf(value)) raiseStandard(errc::Overflow);
    return value;
}

std::string formatDouble(double value) {
    // Integral values under 1e15 print without a decimal point, so 1500.0 gives "1500"; other
    // values use 15 significant digits, so 0.1 gives "0.1".
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        // %.0f prints negative zero as "-0", and that case is shown as "0".
        return buffer[0] == '-' && buffer[1] == '0' && buffer[2] == '\0' ? "0" : buffer;
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

}  // namespace

Variant Variant::null() {
    Variant v;
    v.value_ = NullTag{};
    return v;
}

// Made as a mutable array and shared as const, so that takeArray may move
// the values out of an array that no other variant shares.
Variant::Variant(Array values) : value_(std::shared_ptr<const Array>(std::make_shared<Array>(std::move(values)))) {}

VarType Variant::type() const {
    // The indexes follow the order of the alternatives in Storage, so reordering Storage needs the
    // same change here.
    switch (value_.index()) {
    case 0: return VarType::Empty;
    case 1: return VarType::Null;
    case 2: return VarType::Boolean;
    case 3: return VarType::Int16;
    case 4: return VarType::Int32;
    case 5: return VarType::Double;
    case 6: return VarType::Text;
    case 7: return VarType::Array;
    default: return VarType::Object;
    }
}

std::string Variant::text() const {
    switch (type()) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::Boolean: return std::get<bool>(value_) ? "True" : "False";
    case VarType::Int16: return std::to_string(std::get<std::int16_t>(value_));
    case VarType::Int32: return std::to_string(std::get<std::int32_t>(value_));
    case VarType::Double: return formatDouble(std::get<double>(value_));
    case VarType::Text: return std::get<std::string>(value_);
    default: raiseStandard(errc::TypeMismatch);
    }
}

bool Variant::isNumeric() const {
    switch (type()) {
    case VarType::Boolean:
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Double: return true;
    case VarType::Text:
        try {
            return parseNumber(std::get<std::string>(value_)).has_value();
        } catch (const Error&) {
            return true;  // a number too large for a double is still a number
        }
    default: return false;
    }
}

double Variant::toDouble() const {
    switch (type()) {
    case VarType::Empty: return 0.0;
    case VarType::Null: raiseStandard(errc::InvalidUseOfNull);
    // True counts as -1, so Variant(true).toInt32() is -1.
    case VarType::Boolean: return std::get<bool>(value_) ? -1.0 : 0.0;
    case VarType::Int16: return std::get<std::int16_t>(value_);
    case VarType::Int32: return std::get<std::int32_t>(value_);
    case VarType::Double: return std::get<double>(value_);
    case VarType::Text: {
        auto number = parseNumber(std::get<std::string>(value_));
        if (!number) raiseStandard(errc::TypeMismatch);
        return *number;
    }
    default: raiseStandard(errc::TypeMismatch);
    }
}

std::int32_t Variant::toInt32() const {
    switch (type()) {
    case VarType::Int16: return std::get<std::int16_t>(value_);
    case VarType::Int32: return std::get<std::int32_t>(value_);
    default: break;
    }
    const double value = toDouble();
    if (std::isnan(value)) raiseStandard(errc::Overflow);
    // For example, 3.5 gives 4 and -2.5 gives -2. The range check then applies to the rounded
    // value, so 2147483647.4 still fits.
    const double rounded = std::nearbyint(value);  // default mode: halves to even
    if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        raiseStandard(errc::Overflow);
    return static_cast<std::int32_t>(rounded);
}

std::string_view Variant::textView() const {
    if (type() != VarType::Text) raiseStandard(errc::TypeMismatch);
    // The view points into this variant's own string and stays valid only while the variant is
    // neither changed nor destroyed.
    return std::get<std::string>(value_);
}

const Variant::Array& Variant::array() const {
    if (type() != VarType::Array) raiseStandard(errc::TypeMismatch);
    return *std::get<std::shared_ptr<const Array>>(value_);
}

Variant::Array Variant::takeArray() {
    if (type() != VarType::Array) raiseStandard(errc::TypeMismatch);
    // Moving the pointer into held leaves this variant without a reference, so a use_count of 1
    // means only held owns the array.
    std::shared_ptr<const Array> held = std::move(std::get<std::shared_ptr<const Array>>(value_));
    value_ = std::monostate{};
    // Sole owner: no other variant sees the array (made mutable, see the
    // constructor), so its values may move.
    if (held.use_count() == 1) return std::move(const_cast<Array&>(*held));
    return *held;
}

const std::shared_ptr<Object>& Variant::object() const {
    if (type() != VarType::Object) raiseStandard(errc::TypeMismatch);
    return std::get<std::shared_ptr<Object>>(value_);
}

}  // namespace corv
