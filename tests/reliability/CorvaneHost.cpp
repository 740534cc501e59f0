#include "CorvaneHost.h"

#include "HostDatabase.h"
#include "HostPreferenceStore.h"
#include "SlapdFixture.h"

#include <gtest/gtest.h>

namespace corv::test {

#ifdef CORVANE_PATH

void CorvaneHost::Init(const SlapdServer& server, const std::string& password) {
    const RunResult init = Run({"init"});
    ASSERT_EQ(init.status, 0) << Describe(init);
    const RunResult set = Run({"config", "set", "ServerAddress=" + server.Address(),
                              "BindUsername=" + SlapdServer::BindDN(), "BaseDN=" + SlapdServer::BaseDN(),
                              "UniqueIdAttr=sAMAccountName", "FirstNameAttr=givenName", "LastNameAttr=sn",
                              "MNUAttr=employeeID", "IsConfigured=true", "BindPassword=-"},
                             password + "\n");
    ASSERT_EQ(set.status, 0) << Describe(set);
    refhost::HostPreferenceStore store(refhost::HostDatabase::Open(db_));
    ASSERT_EQ(store.ReadText("BindPassword", ""), password) << "the password did not arrive";
}

RunResult CorvaneHost::Run(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), {CORVANE_PATH, "--db", db_.string()});
    ChildProcess child(args,
                       {{"CORVANE_DB", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                        {"QT_QPA_PLATFORM", std::nullopt}},
                       folder_.path());
    child.WaitUntilRunning();
    ExpectNoSecretIn(child.CommandLine(), "argument list");
    ExpectNoSecretIn(child.EnvironmentText(), "environment");
    RunResult finished = child.Finish(input);
    ExpectNoSecretIn(finished.out, "standard output");
    ExpectNoSecretIn(finished.err, "standard error");
    return finished;
}

#endif  // CORVANE_PATH

void CorvaneHost::ExpectNoSecretIn(const std::string& text, const std::string& where) const {
    for (const std::string& secret : secrets_)
        EXPECT_EQ(text.find(secret), std::string::npos) << "a password in the " << where << ":\n" << text;
}

std::string Describe(const RunResult& f) {
    return "status " + std::to_string(f.status) + "\nout: " + f.out + "\nerr: " + f.err;
}

}  // namespace corv::test
