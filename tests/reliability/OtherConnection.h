#pragma once
// A second connection to a host database file, as another program would
// open it: to hold a lock, or to change the database behind the host's back.
// Closing it rolls back a transaction it left open.

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corv::test {

class OtherConnection {
public:
    explicit OtherConnection(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db_);
            throw std::runtime_error("cannot open " + path.string());
        }
    }
    ~OtherConnection() { sqlite3_close_v2(db_); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        const std::string text = message ? message : "";
        sqlite3_free(message);
        if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + text);
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace corv::test
