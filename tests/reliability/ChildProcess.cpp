/*
 * Starts a program as a forked child whose standard input is a pipe the test writes to, and whose
 * standard output and error go to files in a fresh temporary folder. The constructor builds the
 * child's environment and argument arrays before forking. Between WaitUntilRunning and Finish, the
 * /proc readers look at the live child. Finish writes the input, closes the pipe, waits for the
 * child and reads both files. Finish and the destructor share pid_ and input_, using -1 to mark
 * each as done, so the child is reaped and the pipe closed only once.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace corv::test {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// True while the child has not exited. WNOWAIT leaves an exited child to be reaped later by Finish
// or the destructor, and with WNOHANG si_pid stays 0 while nothing has exited. A failing waitid
// also reads as not running.
bool Running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& env,
                           const std::filesystem::path& folder)
    : program_(std::filesystem::canonical(argv.at(0))) {
    // mkdtemp replaces the trailing Xs in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/corv-child-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    io_ = pattern;

    std::vector<std::string> environment;
    // Variables named in env are dropped from the inherited list whether env sets or removes them,
    // and only those with a value are added back. With env {{"DISPLAY", nullopt}}, an inherited
    // DISPLAY=:0 is dropped and nothing replaces it.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (value) environment.push_back(name + "=" + *value);
    // The copies must outlive execve, because argPtrs and envPtrs point into their buffers; both
    // pointer arrays end with the nullptr execve requires.
    std::vector<std::string> args = argv;
    std::vector<char*> argPtrs, envPtrs;
    for (auto& a : args) argPtrs.push_back(a.data());
    argPtrs.push_back(nullptr);
    for (auto& e : environment) envPtrs.push_back(e.data());
    envPtrs.push_back(nullptr);
    // Built before fork so the child only makes system calls; the paths are absolute under /tmp,
    // so the child's chdir into folder does not move them.
    const std::string outPath = io_ / "out", errPath = io_ / "err";

    int pipeFds[2];
    // O_CLOEXEC keeps the write end out of the executed program, so closing it in Finish gives the
    // child end-of-file; dup2 onto descriptor 0 clears the flag for the read end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child exits with 126 when its setup fails and 127 when execve fails; Finish reports
        // these as ordinary exit statuses.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(pipeFds[0], 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argPtrs[0], argPtrs.data(), envPtrs.data());
        ::_exit(127);
    }
    ::close(pipeFds[0]);
    input_ = pipeFds[1];
}

ChildProcess::~ChildProcess() {
    if (input_ >= 0) ::close(input_);
    // A child that was never finished is killed and reaped here, so it leaves no zombie; Finish
    // sets pid_ to -1 to skip this.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Removal errors are ignored so the destructor cannot throw.
    std::error_code ignored;
    std::filesystem::remove_all(io_, ignored);
}

void ChildProcess::WaitUntilRunning() {
    // Polls every 2 ms until /proc shows the child running the canonical path of argv[0], which
    // happens only after execve; until then it is the forked copy of the test.
    const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
    while (Running(pid_)) {
        std::error_code error;
        // The kernel names the new program before it has laid out its
        // arguments: wait for both.
        if (std::filesystem::read_symlink(exe, error) == program_ && !CommandLine().empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string ChildProcess::CommandLine() const { return ReadAll("/proc/" + std::to_string(pid_) + "/cmdline"); }

std::string ChildProcess::EnvironmentText() const { return ReadAll("/proc/" + std::to_string(pid_) + "/environ"); }

Finished ChildProcess::Finish(const std::string& input) {
    // A child that has stopped reading makes the write fail; its output tells why.
    const auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    // Loops because write may accept only part of the buffer; a failed or zero write stops early,
    // and the exit status and output then tell what happened.
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(input_, input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::signal(SIGPIPE, oldPipe);
    ::close(input_);
    input_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal has no exit status and is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(io_ / "out"), ReadAll(io_ / "err")};
}

Finished Run(const std::vector<std::string>& argv, const std::string& input,
             const Environment& env, const std::filesystem::path& folder) {
    ChildProcess child(argv, env, folder);
    return child.Finish(input);
}

}  // namespace corv::test
