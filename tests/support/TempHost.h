#pragma once
// A throwaway folder for host databases, removed at the end of the test.

#include "HostDatabase.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace corv::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corv-host-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A fixture with a new host database in a temporary folder.
class HostDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { db = refhost::HostDatabase::Create(dbPath()); }
    std::filesystem::path dbPath() const { return folder.file("host.db"); }
    std::shared_ptr<refhost::HostDatabase> reopen() const { return refhost::HostDatabase::Open(dbPath()); }

    TempFolder folder;
    std::shared_ptr<refhost::HostDatabase> db;
};

// The error that `action` raises; fails the test when it raises none.
inline Error errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no corv::Error raised";
    return Error(0, "", "");
}

}  // namespace corv::test
