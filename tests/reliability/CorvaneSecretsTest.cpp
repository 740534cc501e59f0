// The bind password, given to corvane on standard input, appears nowhere
// else: not in any command's output or error text, not in slapd's log, not in
// corvane's argument list or environment while it runs. The host database
// that stores it is readable by its owner only.

#include "ChildProcess.h"
#include "HostDatabase.h"
#include "HostPreferenceStore.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#ifdef CORVANE_PATH

using namespace corv;
using namespace corv::test;

namespace {

const std::string kSecret = SlapdServer::BindPassword();  // the one the directory accepts
const std::string kWrongSecret = "Wrong-Secret-Q9v2!x";

class CorvaneSecrets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = StartDirectory(); }
    static void TearDownTestSuite() { server.reset(); }

    // Runs corvane on the test's database, looks at it while it runs, and
    // checks that neither its argument list, its environment nor anything it
    // writes holds a password.
    Finished Corvane(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {CORVANE_PATH, "--db", db.string()});
        std::string line;
        for (const auto& a : args) line += a + " ";
        SCOPED_TRACE(line);
        // No display: the settings window cannot open, which is one of the failures looked at.
        ChildProcess child(args, {{"CORVANE_DB", std::nullopt}, {"DISPLAY", std::nullopt},
                                  {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
                           folder.path());
        child.WaitUntilRunning();
        ExpectNoSecretIn(child.CommandLine(), "argument list");
        ExpectNoSecretIn(child.EnvironmentText(), "environment");
        Finished finished = child.Finish(input);
        ExpectNoSecretIn(finished.out, "standard output");
        ExpectNoSecretIn(finished.err, "standard error");
        return finished;
    }

    static void ExpectNoSecretIn(const std::string& text, const char* where) {
        for (const std::string* secret : {&kSecret, &kWrongSecret})
            EXPECT_EQ(text.find(*secret), std::string::npos) << "the password in the " << where << ":\n" << text;
    }

    static std::string Describe(const Finished& f) {
        return "status " + std::to_string(f.status) + "\nout: " + f.out + "\nerr: " + f.err;
    }

    // Creates the database and stores the settings, the password from standard input.
    void Init(const std::string& password) {
        const Finished init = Corvane({"init"});
        ASSERT_EQ(init.status, 0) << Describe(init);
        const Finished set = Corvane({"config", "set", "ServerAddress=" + server->Address(),
                                      "BindUsername=" + SlapdServer::BindDN(), "BaseDN=" + SlapdServer::BaseDN(),
                                      "UniqueIdAttr=sAMAccountName", "FirstNameAttr=givenName", "LastNameAttr=sn",
                                      "IsConfigured=true", "BindPassword=-"},
                                     password + "\n");
        ASSERT_EQ(set.status, 0) << Describe(set);
        refhost::HostPreferenceStore store(refhost::HostDatabase::Open(db));
        ASSERT_EQ(store.ReadText("BindPassword", ""), password);  // the password really is in use
    }

    mode_t DatabaseMode() const {
        struct stat status {};
        if (::stat(db.c_str(), &status) != 0) return 0;
        return status.st_mode & 07777;
    }

    static std::unique_ptr<SlapdServer> server;
    TempFolder folder;
    std::filesystem::path db = folder.file("host.db");
};

std::unique_ptr<SlapdServer> CorvaneSecrets::server;

}  // namespace

TEST_F(CorvaneSecrets, NoCommandShowsThePasswordAndTheDatabaseStaysPrivate) {
    Init(kSecret);
    EXPECT_EQ(DatabaseMode(), 0600u);

    struct Command {
        std::vector<std::string> args;
        int status;
    };
    const Command commands[] = {
        {{"info"}, 0},
        {{"config", "show"}, 0},
        {{"config", "set", "PhoneAttr=telephoneNumber"}, 0},
        {{"config", "set", "NoSuchKey=1"}, 2},
    };
    for (const Command& command : commands) {
        const Finished run = Corvane(command.args);
        EXPECT_EQ(run.status, command.status) << Describe(run);
    }
    EXPECT_EQ(DatabaseMode(), 0600u);
    EXPECT_EQ(server->LogText().find(kSecret), std::string::npos) << "slapd's log holds the password";
}

TEST_F(CorvaneSecrets, WhileItWaitsForThePasswordOnlyStandardInputHoldsIt) {
    const Finished init = Corvane({"init"});
    ASSERT_EQ(init.status, 0) << Describe(init);
    // corvane blocks reading the password: look at it while it waits.
    ChildProcess child({CORVANE_PATH, "--db", db.string(), "config", "set", "BindPassword=-"},
                       {{"CORVANE_DB", std::nullopt}});
    child.WaitUntilRunning();
    const std::string commandLine = child.CommandLine();
    EXPECT_NE(commandLine.find("BindPassword=-"), std::string::npos) << commandLine;
    ExpectNoSecretIn(commandLine, "argument list");
    ExpectNoSecretIn(child.EnvironmentText(), "environment");
    const Finished set = child.Finish(kWrongSecret + "\n");
    EXPECT_EQ(set.status, 0) << Describe(set);
    ExpectNoSecretIn(set.out + set.err, "output");
    refhost::HostPreferenceStore store(refhost::HostDatabase::Open(db));
    EXPECT_EQ(store.ReadText("BindPassword", ""), kWrongSecret);
}

#endif  // CORVANE_PATH
