/*
 * Runs the program at CORVANE_PATH with its standard streams tied to files in a fresh folder under
 * /tmp. Standard input is written to a file there first. After the child exits, the output and
 * error files are read back and the folder is removed. The child gets the parent's environment,
 * edited by options.env.
 */
#include "CorvaneRunner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX defines environ, but no header has to declare it, so it is declared here to copy the
// parent's variables.
extern char** environ;

namespace corv::test {
namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

RunResult runCorvane(const std::vector<std::string>& args, const RunOptions& options) {
    char pattern[] = "/tmp/corvane-run-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path io(pattern);
    {
        std::ofstream(io / "in", std::ios::binary) << options.input;
    }

    std::vector<std::string> env;
    // Each parent variable whose name is a key of options.env is skipped. The entries holding a
    // value are then added back, so a nullopt entry removes the variable.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!options.env.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : options.env)
        if (value) env.push_back(name + "=" + *value);

    std::vector<std::string> argv{CORVANE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointers are gathered before fork, so the child calls only chdir, open, dup2, execve and
    // _exit and never allocates.
    std::vector<char*> argvPtrs, envPtrs;
    for (auto& a : argv) argvPtrs.push_back(a.data());
    argvPtrs.push_back(nullptr);
    for (auto& e : env) envPtrs.push_back(e.data());
    envPtrs.push_back(nullptr);
    const std::string inPath = io / "in", outPath = io / "out", errPath = io / "err";

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) ::_exit(126);
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 126 marks a child that could not change folder or open its files, and 127 one
        // whose execve failed.
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argvPtrs[0], argvPtrs.data(), envPtrs.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A file the child never created reads back as an empty string.
    result.out = readAll(outPath);
    result.err = readAll(errPath);
    std::filesystem::remove_all(io);
    return result;
}

}  // namespace corv::test
