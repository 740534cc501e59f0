/*
 * Runs the life cycle that the test directory servers share. Start spawns the command given by
 * LaunchCommand and polls Answering every 20 ms until it says yes, the process exits or the start
 * deadline passes. Terminate ends and reaps the process and clears pid_, the state that Start,
 * IsRunning and a repeated Stop check. Loading writes the LDIF to a file in the server's folder
 * and runs an OpenLDAP tool with the access that LoadingAccess gives.
 */
#include "DirectoryServer.h"

#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace corv::test {
namespace fs = std::filesystem;
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr int kNoLdapAnswer = 128;  // ldapsearch's exit codes from here on are no result code of a server
constexpr const char* kLdapsearch = "/usr/bin/ldapsearch";

}  // namespace

DirectoryServer::DirectoryServer(const std::string& folderPrefix, Deadlines deadlines)
    : folder_(MakeTempFolder(folderPrefix)), deadlines_(deadlines) {}

DirectoryServer::~DirectoryServer() {
    // A destructor must not throw, so any error while ending the process is dropped before the
    // folder is removed.
    try {
        Terminate(SIGTERM);
    } catch (...) {
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void DirectoryServer::Start() {
    if (pid_ > 0) return;
    const Command command = LaunchCommand();
    const std::string name = fs::path(command.argv.front()).filename().string();
    pid_ = Spawn(command.argv, command.output);
    const auto deadline = std::chrono::steady_clock::now() + deadlines_.start;
    for (;;) {
        int status = 0;
        // The process was reaped here, so pid_ is cleared before throwing ServerExitedAtStart,
        // which a caller may retry.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw ServerExitedAtStart(name + " exited while starting:\n" + Tail(LogText()));
        }
        if (Answering()) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Kills the process before throwing, so a failed start leaves no server running.
            Terminate(SIGKILL);
            throw std::runtime_error(name + " did not answer on " + Uri() + ":\n" + Tail(LogText()));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void DirectoryServer::Stop() { Terminate(SIGTERM); }
void DirectoryServer::Kill() { Terminate(SIGKILL); }

void DirectoryServer::Restart() {
    Stop();
    Start();
}

void DirectoryServer::Terminate(int signal) {
    if (pid_ <= 0) return;
    corv::test::Terminate(pid_, signal, deadlines_.stop);
    // Clearing pid_ lets Start run again and makes a second Stop or Kill do nothing.
    pid_ = -1;
}

bool DirectoryServer::AnswersSearch(const std::string& uri) const {
    const fs::path log = folder_ / "probe.log";
    // Spawn appends, so the old probe log is removed first.
    fs::remove(log);
    const int code = WaitExit(Spawn({kLdapsearch, "-x", "-H", uri, "-b", "", "-s", "base", "-o", "nettimeout=10",
                                     "-l", "10", "(objectClass=*)", "1.1"},
                                    log));
    // A failed wait (-1) and statuses of 128 and above, which include deaths by signal, do not
    // count as an answer.
    return code >= 0 && code < kNoLdapAnswer;
}

void DirectoryServer::RunLdapTool(const std::string& tool, const std::string& ldif,
                                  const std::vector<std::string>& extra) {
    const LoadAccess access = LoadingAccess();
    const fs::path input = folder_ / "change.ldif";
    // The LDIF file is written even when empty, as Delete passes it, but it is passed with -f only
    // when it has content; Delete passes the DN as an extra argument instead.
    WriteFile(input, ldif);
    std::vector<std::string> argv{tool, "-x", "-H", access.uri, "-D", access.bindDN, "-w", access.password, "-o",
                                  "nettimeout=30"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!ldif.empty()) {
        argv.push_back("-f");
        argv.push_back(input.string());
    }
    // Run throws when the tool exits with a failure, with the end of tool.log in the message.
    Run(argv, folder_ / "tool.log", access.environment);
}

void DirectoryServer::AddLdif(const std::string& ldif) { RunLdapTool("/usr/bin/ldapadd", ldif, {}); }
void DirectoryServer::ModifyLdif(const std::string& ldif) { RunLdapTool("/usr/bin/ldapmodify", ldif, {}); }
void DirectoryServer::Delete(const std::string& dn) { RunLdapTool("/usr/bin/ldapdelete", "", {dn}); }

}  // namespace corv::test
