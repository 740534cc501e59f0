#pragma once
// The schema of a new host database and its seed data (code tables 59, 69,
// 86 and the host-wide preferences). Used by HostDatabase only.

#include <cstdint>

namespace corv::sqlite {
class Connection;
}

namespace corv::refhost {

// Stored in the database header, to tell a host database from other files.
inline constexpr std::int32_t kApplicationId = 0x436f7276;
inline constexpr std::int32_t kSchemaVersion = 1;

// Creates every table and index and inserts the seed rows. Runs inside the
// caller's transaction.
void createSchema(sqlite::Connection& db);

}  // namespace corv::refhost
