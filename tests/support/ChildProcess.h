#pragma once
// Small process and file helpers shared by the throwaway servers of the tests
// (slapd, Samba). Every failure throws std::runtime_error with what a reader
// needs to see: the command and the end of its output.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corv::test {

// Whole file as bytes ("" when it cannot be read); WriteFile replaces the file.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

// The last `count` characters of `text`, marked "..." when shortened.
std::string Tail(const std::string& text, std::size_t count = 4000);

// A new folder "<$TMPDIR or /tmp>/<prefix>-XXXXXX".
std::filesystem::path MakeTempFolder(const std::string& prefix);

// Extra environment variables for a child, on top of this process's own.
using Environment = std::map<std::string, std::string>;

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

}  // namespace corv::test
