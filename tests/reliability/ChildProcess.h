#pragma once
// A program run as a child process with a pipe on its standard input, so a
// test can look at the running process (/proc/<pid>/cmdline, environ) while
// it waits for its input, then finish it.
//
//   ChildProcess p({corvane, "--db", db, "config", "set", "BindPassword=-"}, {{"DISPLAY", std::nullopt}});
//   p.WaitUntilRunning();               // the program itself, not the test before exec
//   std::string argv = p.CommandLine(); // NUL-separated, as /proc holds it
//   auto finished = p.Finish("secret\n");

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corv::test {

// Changes to the test's environment: a value sets a variable, nullopt removes it.
using Environment = std::map<std::string, std::optional<std::string>>;

struct Finished {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // Starts argv[0] with the test's environment changed by `env`, in
    // `folder` when one is given.
    ChildProcess(const std::vector<std::string>& argv, const Environment& env = {},
                 const std::filesystem::path& folder = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Returns once the child runs the program it was started with (or has ended).
    void WaitUntilRunning();
    // The argument list and environment of the running child, NUL-separated;
    // empty once it has ended.
    std::string CommandLine() const;
    std::string EnvironmentText() const;

    // Writes `input`, closes standard input and waits for the end.
    Finished Finish(const std::string& input = "");

private:
    std::filesystem::path program_;
    std::filesystem::path io_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// Runs a program to its end with the given standard input.
Finished Run(const std::vector<std::string>& argv, const std::string& input = "",
             const Environment& env = {}, const std::filesystem::path& folder = {});

}  // namespace corv::test
