#pragma once
// Child processes of the tests, and the file helpers they need. Two kinds:
//
// - Servers and the tools that set them up (slapd, samba, openssl, ldapadd):
//   Spawn / Run with standard output and error appended to a log file,
//   Terminate by process id. A failure throws std::runtime_error with the
//   command and the end of its output.
// - Programs under test (corvane): ChildProcess / RunProgram with a pipe on
//   standard input and the output kept apart, so a test can look at the
//   running process (/proc/<pid>/cmdline, environ) while it waits for input.
//
//   Run({"/usr/bin/openssl", "req", ...}, folder / "openssl.log");
//   ChildProcess p({corvane, "config", "set", "BindPassword=-"}, {{"DISPLAY", std::nullopt}});
//   p.WaitUntilRunning();               // the program itself, not the test before exec
//   std::string argv = p.CommandLine(); // NUL-separated, as /proc holds it
//   RunResult finished = p.Finish("secret\n");

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corv::test {

// ---------------------------------------------------------------- files

// Whole file as bytes ("" when it cannot be read); WriteFile replaces the file.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// The last `count` characters of `text`, marked "..." when shortened.
std::string Tail(const std::string& text, std::size_t count = 4000);

// A new folder "<$TMPDIR or /tmp>/<prefix>-XXXXXX".
std::filesystem::path MakeTempFolder(const std::string& prefix);

// Changes to this process's environment for a child: a value sets a
// variable, nullopt removes it.
using Environment = std::map<std::string, std::optional<std::string>>;

// ---------------------------------------------------------------- servers and tools

// Starts argv[0] (an absolute path) with stdout and stderr appended to
// `output` and stdin from /dev/null; returns its pid. The child gets SIGTERM
// when the thread that started it ends, so a test process that crashes leaves
// no server behind (start servers from the test's main thread).
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output,
            const Environment& environment = {});

// Waits for the child to end: its exit status, or 128 + signal number.
int WaitExit(pid_t pid);

// Runs a program to its end (its output replaces `output`); throws with the
// command and the end of its output when it exits with a failure.
void Run(const std::vector<std::string>& argv, const std::filesystem::path& output,
         const Environment& environment = {});

// Sends `signal` to the child and reaps it; SIGKILL follows when it is still
// running after `deadline`.
void Terminate(pid_t pid, int signal, std::chrono::milliseconds deadline);

// ---------------------------------------------------------------- programs under test

struct RunResult {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string input;             // standard input
    Environment env;               // changes to this process's environment
    std::filesystem::path folder;  // working folder (empty: the current one)
};

class ChildProcess {
public:
    // Starts argv[0] with this process's environment changed by `env`, in
    // `folder` when one is given.
    ChildProcess(const std::vector<std::string>& argv, const Environment& env = {},
                 const std::filesystem::path& folder = {});
    ~ChildProcess();  // a child still running is killed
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
    RunResult Finish(const std::string& input = "");

private:
    std::filesystem::path program_;
    std::filesystem::path io_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// Runs a program to its end with the options' standard input, environment and folder.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace corv::test
