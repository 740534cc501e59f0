#pragma once
// Environment variables set for the life of the object, then restored (or
// removed again). Only for a test's main thread while no other thread runs:
// setenv is not thread-safe.
//
//   ScopedEnvironment kerberos({{"KRB5_CONFIG", config}, {"KRB5CCNAME", "FILE:" + cache}});

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace corv::test {

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* before = std::getenv(name.c_str());
            previous_[name] = before ? std::optional<std::string>(before) : std::nullopt;
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : previous_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> previous_;
};

}  // namespace corv::test
