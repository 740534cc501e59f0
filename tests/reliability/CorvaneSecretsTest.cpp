// The bind password, given to corvane on standard input, appears nowhere
// else: not in any command's output or error text (failures included), not
// in slapd's log, not in corvane's argument list or environment while it
// runs, not on a command line of the project's scripts. The host database
// that stores it is readable by its owner only.

#include "CorvaneHost.h"
#include "HostDatabase.h"
#include "HostPreferenceStore.h"
#include "OtherConnection.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace corv;
using namespace corv::test;

namespace {

const std::string kSecret = SlapdServer::BindPassword();  // the one the directory accepts
const std::string kWrongSecret = "Wrong-Secret-Q9v2!x";

mode_t FileMode(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

}  // namespace

namespace {

class CorvaneSecrets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = StartDirectory(); }
    static void TearDownTestSuite() { server.reset(); }
    void TearDown() override {
        if (!server->IsRunning()) server->Start();
    }

    static std::unique_ptr<SlapdServer> server;
    CorvaneHost corvane{{kSecret, kWrongSecret}};
    std::unique_ptr<OtherConnection> other;  // another program on the database
};

std::unique_ptr<SlapdServer> CorvaneSecrets::server;

struct Command {
    std::vector<std::string> args;
    int status;
    std::string shown;  // a text the output or error holds
    std::string input{};  // standard input
};

}  // namespace

TEST_F(CorvaneSecrets, NoCommandAndNoFailureShowsThePasswordAndTheDatabaseStaysPrivate) {
    corvane.Init(*server, kSecret);
    EXPECT_EQ(FileMode(corvane.Database()), 0600u);
    const std::string serverGone = "LDAP search failed to locate DN";
    const std::string refused = "Could not bind to LDAP directory at " + server->Address();

    // In order: each step works on what the ones before it left.
    const std::vector<std::pair<std::function<void()>, Command>> steps = {
        {nullptr, {{"info"}, 0, "LDAP Name Importer"}},
        {nullptr, {{"config", "show"}, 0, "********"}},
        {nullptr, {{"config", "set", "PhoneAttr=telephoneNumber"}, 0, ""}},
        {nullptr, {{"config", "set", "NoSuchKey=1"}, 2, "unknown key"}},
        {nullptr, {{"search", "--last-name", "big-sn-1"}, 0, "big1"}},
        {nullptr, {{"search"}, 1, ""}},  // no criterion: no result list, nothing to say
        {nullptr, {{"open", "big1"}, 0, "1"}},
        {nullptr, {{"persons"}, 0, "big-sn-1"}},
        {nullptr, {{"person", "1"}, 0, "big-sn-1"}},
        {nullptr, {{"person", "1", "--format", "json"}, 0, "big-sn-1"}},
        {nullptr, {{"delete-person", "1"}, 0, ""}},
        {nullptr, {{"person", "1"}, 1, "no person 1"}},
        {nullptr, {{"configure"}, 1, "display"}},
        // The directory gone.
        {[] { server->Stop(); }, {{"search", "--last-name", "big-sn-2"}, 1, serverGone}},
        {nullptr, {{"open", "big2"}, 1, serverGone}},
        {[] { server->Start(); }, {{"open", "big2"}, 0, "2"}},
        // The host database held by another writer during an import (corvane waits 5 s for it).
        {[this] {
             other = std::make_unique<OtherConnection>(corvane.Database());
             other->Exec("BEGIN IMMEDIATE");
         },
         {{"open", "big3"}, 1, "database is locked"}},
        // The password refused.
        {[this] { other.reset(); }, {{"config", "set", "BindPassword=-"}, 0, "", kWrongSecret + "\n"}},
        {nullptr, {{"search", "--last-name", "big-sn-4"}, 1, refused}},
        {nullptr, {{"open", "big4"}, 1, refused}},
        {nullptr, {{"config", "set", "BindPassword=-"}, 0, "", kSecret + "\n"}},
        // The mapping table gone.
        {[this] { OtherConnection(corvane.Database()).Exec("DROP TABLE LdapPersonSearch_MappingTable"); },
         {{"search", "--last-name", "big-sn-5"}, 1, "no such table: LdapPersonSearch_MappingTable"}},
        {nullptr, {{"open", "big5"}, 1, "no such table: LdapPersonSearch_MappingTable"}},
    };
    for (const auto& [before, command] : steps) {
        std::string line;
        for (const auto& a : command.args) line += a + " ";
        SCOPED_TRACE(line);
        if (before) before();
        const RunResult run = corvane.Run(command.args, command.input);
        EXPECT_EQ(run.status, command.status) << Describe(run);
        EXPECT_NE((run.out + run.err).find(command.shown), std::string::npos) << Describe(run);
    }
    EXPECT_EQ(FileMode(corvane.Database()), 0600u);
    for (const std::string* secret : {&kSecret, &kWrongSecret})
        EXPECT_EQ(server->LogText().find(*secret), std::string::npos) << "slapd's log holds a password";
}

TEST_F(CorvaneSecrets, WhileItWaitsForThePasswordOnlyStandardInputHoldsIt) {
    const RunResult init = corvane.Run({"init"});
    ASSERT_EQ(init.status, 0) << Describe(init);
    // corvane blocks reading the password: look at it while it waits.
    ChildProcess child({CORVANE_PATH, "--db", corvane.Database().string(), "config", "set", "BindPassword=-"},
                       {{"CORVANE_DB", std::nullopt}});
    child.WaitUntilRunning();
    const std::string commandLine = child.CommandLine();
    EXPECT_NE(commandLine.find("BindPassword=-"), std::string::npos) << commandLine;
    corvane.ExpectNoSecretIn(commandLine, "argument list");
    corvane.ExpectNoSecretIn(child.EnvironmentText(), "environment");
    const RunResult set = child.Finish(kSecret + "\n");
    EXPECT_EQ(set.status, 0) << Describe(set);
    corvane.ExpectNoSecretIn(set.out + set.err, "output");
    refhost::HostPreferenceStore store(refhost::HostDatabase::Open(corvane.Database()));
    EXPECT_EQ(store.ReadText("BindPassword", ""), kSecret);
}

// The project's scripts and documents run corvane with BindPassword=- only:
// a password written on a command line is in the process list for everyone.
TEST(Scripts, NeverGiveCorvaneThePasswordOnTheCommandLine) {
    const std::filesystem::path root = CORV_SOURCE_DIR;
    const std::regex passwordInArgv(R"(BindPassword=([^-]|-\w))");  // anything but "-" alone
    int looked = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto& path = it->path();
        const std::string name = path.filename().string();
        if (it->is_directory()) {
            // Tests set passwords through the program on purpose; builds are generated.
            if (name == ".git" || name == "build" || path == root / "tests") it.disable_recursion_pending();
            continue;
        }
        const std::string ext = path.extension().string();
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        const bool script = ext == ".sh" || ext == ".py" || ext == ".md" || (!lines.empty() && lines[0].rfind("#!", 0) == 0);
        if (!script) continue;
        ++looked;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.find("corvane") == std::string::npos && line.find("config set") == std::string::npos) continue;
            EXPECT_FALSE(std::regex_search(line, passwordInArgv)) << path.string() << ":" << i + 1 << ": " << line;
        }
    }
    EXPECT_GT(looked, 0) << "no script found under " << root;
}
