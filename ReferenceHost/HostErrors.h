#pragma once
// Error numbers and the source text of errors that the reference host raises.
// Host numbers sit above the platform's base for object-defined errors, so
// they never collide with the runtime's standard numbers (5, 6, 9, 13, ...).

#include <cstdint>

namespace corv::refhost {

// Source of every error the reference host raises.
inline constexpr const char* kSource = "Reference Host";

namespace errnum {
// The platform's base for object-defined error numbers.
inline constexpr std::int32_t kObjectErrorBase = -2147221504;

// The database failed a statement; the description is SQLite's message.
inline constexpr std::int32_t Database = kObjectErrorBase + 1001;
// The database file is missing, unreadable or not a host database.
inline constexpr std::int32_t DatabaseFile = kObjectErrorBase + 1002;
// A section or field name that the person object does not have.
inline constexpr std::int32_t UnknownMember = kObjectErrorBase + 1003;
// A text longer than the field's MaxLength, or a write to a read-only field.
inline constexpr std::int32_t FieldValue = kObjectErrorBase + 1004;
// The host refuses to save the person (e.g. no last name).
inline constexpr std::int32_t PersonRefused = kObjectErrorBase + 1005;
// A table name that is not a plain SQL identifier.
inline constexpr std::int32_t BadTableName = kObjectErrorBase + 1006;
}  // namespace errnum

}  // namespace corv::refhost
