#pragma once
// Runs the corvane program as a child process, as a user would from a shell:
// given arguments, standard input and environment changes, in a working folder.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corv::test {

struct RunResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string input;                                           // standard input
    std::map<std::string, std::optional<std::string>> env;       // nullopt removes a variable
    std::filesystem::path folder;                                // working folder (empty: current)
};

RunResult runCorvane(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace corv::test
