#pragma once
// The host's preference store over the host database (table Preferences).
//
// Writes are held in this object and seen at once by its later reads; Commit
// writes all of them in one transaction, so a process that ends before Commit
// (or dies during it) leaves the last committed values as they were. Another
// store object on the same database sees only committed values.
//
// Keys are compared exactly (case-sensitive). Each value keeps the type it
// was written with. A read of another type converts:
//   ReadText   number -> its decimal text; flag -> "True" or "False"
//   ReadNumber flag -> -1 (True) or 0; text -> its value when it reads as a
//              number (rounded, halves to even) within 32 bits, else the default
//   ReadFlag   number -> true unless 0; text -> "True"/"False" (case ignored)
//              or a number as above, else the default

#include "host/HostObjects.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corv::refhost {

class HostDatabase;

class HostPreferenceStore : public PreferenceStore {
public:
    explicit HostPreferenceStore(std::shared_ptr<HostDatabase> database);

    std::string ReadText(const std::string& key, const std::string& defaultValue) override;
    std::int32_t ReadNumber(const std::string& key, std::int32_t defaultValue) override;
    bool ReadFlag(const std::string& key, bool defaultValue) override;
    void WriteText(const std::string& key, const std::string& value) override;
    void WriteNumber(const std::string& key, std::int32_t value) override;
    void WriteFlag(const std::string& key, bool value) override;
    void Commit() override;

    // Host side: the value of a key as written (Text, Int32 or Boolean),
    // pending writes first; nothing when the key is absent.
    std::optional<Variant> Find(const std::string& key);
    // Every key held, committed or pending, in byte order.
    std::vector<std::string> Keys();

private:
    std::shared_ptr<HostDatabase> database_;
    std::map<std::string, Variant> pending_;
};

}  // namespace corv::refhost
