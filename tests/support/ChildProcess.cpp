/*
 * Starts and reaps the test's child processes through fork and execve. Argument and environment
 * arrays are built before forking, so between fork and exec the child only sets up descriptors.
 * Spawn, Run and Terminate serve servers and setup tools whose output is appended to a log.
 * ChildProcess instead holds the write end of a pipe on the child's standard input and sends
 * stdout and stderr to files in a private temporary folder, which Finish reads once the child has
 * been reaped. WaitUntilRunning polls /proc until the child runs its own program, so that
 * CommandLine and EnvironmentText describe it rather than the forked copy of the test.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The parent's environment, which ChildEnvironment copies before applying changes.
extern char** environ;

namespace corv::test {
namespace fs = std::filesystem;
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// The kernel names a new program a moment before it lays out its arguments.
constexpr auto kExecPollInterval = std::chrono::milliseconds(2);
// Exit status of a child whose set-up fails before execve; kExecFailed is used when execve itself
// returns.
constexpr int kChildSetupFailed = 126;  // as a shell reports a program it cannot start
constexpr int kExecFailed = 127;

// This process's environment with `changes` applied, as execve takes it.
std::vector<std::string> ChildEnvironment(const Environment& changes) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // Drops each inherited entry whose name (the text before the first '=') appears in
        // changes, so a set variable occurs once and a nullopt removes it.
        if (!changes.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

// Pointers into `texts` ending in nullptr; valid while `texts` lives unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    // The pointers refer into the strings' buffers, so `texts` must not grow or change while they
    // are used.
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool Running(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child unreaped, so a later waitpid still gets its status. si_pid
    // stays 0 while it runs, and a failed waitid counts as not running.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

}  // namespace

// ---------------------------------------------------------------- files

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened leaves the stream empty, giving "".
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Tail(const std::string& text, std::size_t count) {
    // E.g. "abcdef" with count 3 gives "...def".
    return text.size() <= count ? text : "..." + text.substr(text.size() - count);
}

fs::path MakeTempFolder(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR falls back to /tmp. mkdtemp fills in the six X's in place, so pattern
    // becomes the new folder's path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

// ---------------------------------------------------------------- servers and tools

pid_t Spawn(const std::vector<std::string>& argv, const fs::path& output, const Environment& environment) {
    std::vector<std::string> args = argv;
    std::vector<std::string> variables = ChildEnvironment(environment);
    const std::vector<char*> argPointers = Pointers(args);
    const std::vector<char*> environmentPointers = Pointers(variables);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed for " + argv.front());
    if (pid == 0) {
        // The death signal is tied to the thread that forked. Checking getppid after setting it
        // catches a parent that ended before prctl, when no signal would ever come.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(kChildSetupFailed);
        // When the log cannot be opened, the child keeps the parent's stdout and stderr.
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int null = open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        if (null >= 0) dup2(null, STDIN_FILENO);
        // execve does not search PATH, so argv[0] must be a path to the program.
        execve(argPointers[0], argPointers.data(), environmentPointers.data());
        _exit(kExecFailed);
    }
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // Retries waits that a signal interrupted; any other error gives -1.
        if (errno != EINTR) return -1;
    }
    // E.g. a child ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Run(const std::vector<std::string>& argv, const fs::path& output, const Environment& environment) {
    // Spawn appends, so removing the log first makes the failure message show only this run.
    fs::remove(output);
    const int code = WaitExit(Spawn(argv, output, environment));
    if (code != 0) {
        std::string command;
        for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
        throw std::runtime_error(command + " exited with " + std::to_string(code) + ":\n" + Tail(ReadFile(output)));
    }
}

void Terminate(pid_t pid, int signal, std::chrono::milliseconds deadline) {
    if (pid <= 0) return;
    kill(pid, signal);
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    // Polls without blocking until the child is reaped; a waitpid error also ends the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// ---------------------------------------------------------------- programs under test

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& env, const fs::path& folder)
    : program_(fs::canonical(argv.at(0))), io_(MakeTempFolder("corv-child")) {
    // program_ holds the canonical path, so WaitUntilRunning can compare it with /proc/<pid>/exe.
    std::vector<std::string> args = argv;
    std::vector<std::string> variables = ChildEnvironment(env);
    const std::vector<char*> argPointers = Pointers(args);
    const std::vector<char*> environmentPointers = Pointers(variables);
    const std::string outPath = io_ / "out", errPath = io_ / "err";

    int pipeFds[2];
    // With O_CLOEXEC neither pipe end survives exec except the read end that dup2 copies onto
    // stdin. The write end staying out of the child lets stdin reach end of file.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed for " + argv.front());
    if (pid_ == 0) {
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(kChildSetupFailed);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(kChildSetupFailed);
        dup2(pipeFds[0], STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(argPointers[0], argPointers.data(), environmentPointers.data());
        _exit(kExecFailed);
    }
    // The parent keeps only the write end, so closing input_ ends the child's input.
    close(pipeFds[0]);
    input_ = pipeFds[1];
}

ChildProcess::~ChildProcess() {
    // Closes stdin, then kills and reaps any child still running so no zombie remains, and finally
    // removes the out/err folder.
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(io_, ignored);
}

void ChildProcess::WaitUntilRunning() {
    const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
    // Right after fork the exe link still names the test binary, and cmdline stays empty for a
    // moment after exec, so both must match. A read_symlink error yields an empty path, which
    // never equals program_.
    while (Running(pid_)) {
        std::error_code error;
        if (fs::read_symlink(exe, error) == program_ && !CommandLine().empty()) return;
        std::this_thread::sleep_for(kExecPollInterval);
    }
}

std::string ChildProcess::CommandLine() const { return ReadFile("/proc/" + std::to_string(pid_) + "/cmdline"); }

std::string ChildProcess::EnvironmentText() const { return ReadFile("/proc/" + std::to_string(pid_) + "/environ"); }

RunResult ChildProcess::Finish(const std::string& input) {
    // A child that has stopped reading makes the write fail; its output tells why.
    const auto oldPipe = signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = write(input_, input.data() + done, input.size() - done);
        // Partial writes continue from where they stopped; an error or a zero-byte write drops the
        // rest of the input.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    signal(SIGPIPE, oldPipe);
    close(input_);
    input_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // The outputs are read only after the child was reaped, so they are complete.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(io_ / "out"), ReadFile(io_ / "err")};
}

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    // The child's destructor removes its folder after Finish has copied the outputs into the
    // result.
    ChildProcess child(argv, options.env, options.folder);
    return child.Finish(options.input);
}

}  // namespace corv::test
