/*
 * Runs the corvane program as a child process, each run using the host's own database inside the
 * host's temporary folder, and checks every run for the given secrets. Run and RunMeasured both go
 * through Launch. Launch strips the database and display variables from the environment and waits
 * until corvane itself is running to inspect its argument list and environment. It then feeds
 * standard input and inspects what corvane wrote. On a fresh host Init comes first: it creates the
 * database and stores the server settings, passing the password only on standard input.
 */
#include "CorvaneHost.h"

#include "HostDatabase.h"
#include "HostPreferenceStore.h"
#include "SlapdFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

namespace corv::test {
namespace {

// GNU time: reports its child's peak resident memory in kilobytes (%M).
constexpr const char* kTimeProgram = "/usr/bin/time";

}  // namespace

void CorvaneHost::Init(const SlapdServer& server, const std::string& password) {
    Init(server.Address(), SlapdServer::BindDN(), SlapdServer::BaseDN(), password);
}

void CorvaneHost::Init(const std::string& serverAddress, const std::string& bindDN, const std::string& baseDN,
                       const std::string& password) {
    // An ASSERT here returns only from this helper; the calling test keeps running unless it
    // checks for fatal failures.
    const RunResult init = Run({"init"});
    ASSERT_EQ(init.status, 0) << Describe(init);
    // BindPassword=- makes corvane take the password from standard input, so it never enters the
    // argument list that Launch inspects.
    const RunResult set = Run({"config", "set", "ServerAddress=" + serverAddress,
                              "BindUsername=" + bindDN, "BaseDN=" + baseDN,
                              "UniqueIdAttr=sAMAccountName", "FirstNameAttr=givenName", "LastNameAttr=sn",
                              "MNUAttr=employeeID", "IsConfigured=true", "BindPassword=-"},
                             password + "\n");
    ASSERT_EQ(set.status, 0) << Describe(set);
    // Reads the stored value straight from the host database to confirm the password arrived
    // intact through standard input.
    refhost::HostPreferenceStore store(refhost::HostDatabase::Open(db_));
    ASSERT_EQ(store.ReadText("BindPassword", ""), password) << "the password did not arrive";
}

RunResult CorvaneHost::Run(std::vector<std::string> args, const std::string& input, const Environment& extra) {
    // --db points every run at this host's own database, and Launch also removes CORVANE_DB from
    // the environment.
    args.insert(args.begin(), {CORVANE_PATH, "--db", db_.string()});
    return Launch(args, input, extra);
}

RunResult CorvaneHost::Launch(const std::vector<std::string>& argv, const std::string& input, const Environment& extra) {
    // Without the display variables no window can open; entries in extra replace these defaults,
    // so {{"DISPLAY", ":0"}} would set DISPLAY again.
    Environment environment{{"CORVANE_DB", std::nullopt}, {"DISPLAY", std::nullopt},
                            {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
    for (const auto& [name, value] : extra) environment[name] = value;
    ChildProcess child(argv, environment, folder_.path());
    // The inspection waits for WaitUntilRunning so that /proc shows corvane's own argument list
    // and environment rather than the forked test's, and it happens before Finish writes any
    // input.
    child.WaitUntilRunning();
    ExpectNoSecretIn(child.CommandLine(), "argument list");
    ExpectNoSecretIn(child.EnvironmentText(), "environment");
    RunResult finished = child.Finish(input);
    ExpectNoSecretIn(finished.out, "standard output");
    ExpectNoSecretIn(finished.err, "standard error");
    return finished;
}

CorvaneHost::Measured CorvaneHost::RunMeasured(std::vector<std::string> args, const Environment& extra) {
    const std::filesystem::path report = folder_.file("peak-kilobytes");
    // GNU time runs corvane and writes its peak resident memory to the report file, which is kept
    // apart from the standard error that Launch checks.
    args.insert(args.begin(), {kTimeProgram, "-f", "%M", "-o", report.string(), CORVANE_PATH, "--db", db_.string()});
    Measured measured{Launch(args, "", extra), 0};
    // The figure is the last line; a line about the exit status may come before it.
    std::ifstream lines(report);
    // Each line starting with a digit overwrites the figure, so the last such line wins; for a
    // status line followed by 51234, peakKilobytes is 51234, and with no such line it stays 0.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line.front()))) measured.peakKilobytes = std::stol(line);
    return measured;
}

void CorvaneHost::ExpectNoSecretIn(const std::string& text, const std::string& where) const {
    // Each secret is searched as a plain substring, and every hit is a non-fatal failure, so all
    // places that leak are reported.
    for (const std::string& secret : secrets_)
        EXPECT_EQ(text.find(secret), std::string::npos) << "a password in the " << where << ":\n" << text;
}

std::string Describe(const RunResult& f) {
    return "status " + std::to_string(f.status) + "\nout: " + f.out + "\nerr: " + f.err;
}

}  // namespace corv::test
