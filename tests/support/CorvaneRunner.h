#pragma once
// Runs the corvane program as a child process, as a user would from a shell:
// given arguments, standard input and environment changes, in a working
// folder. The test program that includes this defines CORVANE_PATH, the
// corvane it built.

#include "ChildProcess.h"

#include <string>
#include <vector>

namespace corv::test {

inline RunResult runCorvane(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> argv{CORVANE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, options);
}

}  // namespace corv::test
