#pragma once
// corvane run as a program, the way a user runs it, over a host database of
// its own. Every run is looked at while it runs: neither its argument list,
// its environment nor anything it writes may hold one of the given secrets.
// Runs have no display, so the settings window cannot open.
//
//   CorvaneHost corvane({password});
//   corvane.Init(*server, password);      // init, then config set ... BindPassword=- (standard input)
//   RunResult found = corvane.Run({"search", "--last-name", "Smith", "--format", "xml"});

#include "ChildProcess.h"
#include "TempHost.h"

#include <filesystem>
#include <string>
#include <vector>

namespace corv::test {

class SlapdServer;

class CorvaneHost {
public:
    explicit CorvaneHost(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {}

    // Creates the database and stores the settings for the server, the
    // password given on standard input.
    void Init(const SlapdServer& server, const std::string& password);
    // The same for any server: its address, bind DN and base DN.
    void Init(const std::string& serverAddress, const std::string& bindDN, const std::string& baseDN,
              const std::string& password);

    RunResult Run(std::vector<std::string> args, const std::string& input = "", const Environment& extra = {});

    // A run with its peak resident memory, measured by /usr/bin/time: a
    // child forked from the test process would count the test's own memory.
    struct Measured {
        RunResult finished;
        long peakKilobytes = 0;
    };
    Measured RunMeasured(std::vector<std::string> args, const Environment& extra = {});

    // Fails the test when the text holds a secret.
    void ExpectNoSecretIn(const std::string& text, const std::string& where) const;

    const std::filesystem::path& Database() const { return db_; }
    const std::filesystem::path& Folder() const { return folder_.path(); }

private:
    RunResult Launch(const std::vector<std::string>& argv, const std::string& input, const Environment& extra);

    std::vector<std::string> secrets_;
    TempFolder folder_;
    std::filesystem::path db_ = folder_.file("host.db");
};

std::string Describe(const RunResult& finished);

}  // namespace corv::test
