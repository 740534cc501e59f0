#pragma once
// One host database: a SQLite file that holds the preference store, the
// host-wide preferences, the code tables, the persons and the plug-in's
// mapping table. Every host object of one host shares one HostDatabase.
//
// A new file is created readable and writable by its owner only (mode 0600):
// the preference store holds the directory bind password.

#include "Sqlite.h"

#include <filesystem>
#include <memory>

namespace corv::refhost {

class HostDatabase {
public:
    // Creates a new database file with the host's schema and seed data.
    // Raises an error (number DatabaseFile) when the file exists already; a
    // file left half-created by a failure is removed.
    static std::shared_ptr<HostDatabase> Create(const std::filesystem::path& path);

    // Opens an existing host database. A missing file, a file that cannot be
    // opened, and a file that is not a host database raise an error (number
    // DatabaseFile); nothing is ever created.
    static std::shared_ptr<HostDatabase> Open(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    sqlite::Connection& connection() { return connection_; }

private:
    HostDatabase(std::filesystem::path path);

    std::filesystem::path path_;
    sqlite::Connection connection_;
};

}  // namespace corv::refhost
