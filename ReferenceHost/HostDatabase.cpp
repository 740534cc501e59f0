#include "HostDatabase.h"

#include "HostErrors.h"
#include "HostSchema.h"
#include "host/Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace corv::refhost {
namespace {

[[noreturn]] void raiseFile(const std::string& message) {
    throw Error(errnum::DatabaseFile, kSource, message);
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Creates the empty file with mode 0600 before SQLite sees it, so the
// database is never readable by others, whatever the umask.
void createPrivateFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) raiseFile("database " + quoted(path) + " already exists");
        raiseFile("cannot create database " + quoted(path) + ": " + std::strerror(error));
    }
    // The umask may have taken bits away; set exactly 0600.
    const int rc = ::fchmod(fd, S_IRUSR | S_IWUSR);
    const int error = errno;
    ::close(fd);
    if (rc != 0) raiseFile("cannot set the mode of database " + quoted(path) + ": " + std::strerror(error));
}

// Room for the pages of a large mapping table and its index (SQLite keeps
// 2 MiB by default): a look-up per directory entry then rarely goes back to
// the file. Pages are only held once read.
void keepMorePages(sqlite::Connection& db) { db.exec("PRAGMA cache_size = -16384"); }  // KiB

std::int64_t pragmaValue(sqlite::Connection& db, const char* pragma) {
    auto statement = db.prepare(std::string("PRAGMA ") + pragma);
    return statement.step() ? statement.integer(0) : 0;
}

}  // namespace

HostDatabase::HostDatabase(std::filesystem::path path)
    : path_(std::move(path)), connection_(path_.string(), sqlite::Connection::Mode::OpenExisting) {}

std::shared_ptr<HostDatabase> HostDatabase::Create(const std::filesystem::path& path) {
    createPrivateFile(path);
    try {
        std::shared_ptr<HostDatabase> database(new HostDatabase(path));
        // Write-ahead logging, kept in the file: a look-up takes fewer locks
        // and system calls (the person search makes one per directory entry),
        // and readers and a writer do not wait for each other. Commits stay
        // atomic and durable. Where the file system cannot share memory,
        // SQLite keeps its rollback journal.
        database->connection_.exec("PRAGMA journal_mode=WAL");
        sqlite::Transaction transaction(database->connection_);
        createSchema(database->connection_);
        transaction.commit();
        keepMorePages(database->connection_);
        return database;
    } catch (...) {
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ignored);
        throw;
    }
}

std::shared_ptr<HostDatabase> HostDatabase::Open(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) raiseFile("no database at " + quoted(path));
    if (error) raiseFile("cannot open database " + quoted(path) + ": " + error.message());
    if (!std::filesystem::is_regular_file(status)) raiseFile("database " + quoted(path) + " is not a file");

    std::shared_ptr<HostDatabase> database(new HostDatabase(path));
    try {
        if (pragmaValue(database->connection_, "application_id") != kApplicationId ||
            pragmaValue(database->connection_, "user_version") != kSchemaVersion)
            raiseFile(quoted(path) + " is not a host database");
    } catch (const Error& e) {
        if (e.number() == errnum::DatabaseFile) throw;
        // e.g. "file is not a database"
        raiseFile(quoted(path) + " is not a host database: " + e.description());
    }
    keepMorePages(database->connection_);
    return database;
}

}  // namespace corv::refhost
