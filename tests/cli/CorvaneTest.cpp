/*
 * Runs the corvane program end to end through runCorvane, each test in its own temporary folder
 * with x.db as the database. The fixture's run uses that folder as the working folder and drops
 * any inherited CORVANE_DB. runOn also puts --db x.db ahead of the arguments, so results never
 * depend on the caller's environment. Most tests call init first, then check the output and what
 * the store holds, reading the database directly through HostPreferenceStore.
 */
#include "CorvaneRunner.h"
#include "HostPreferenceStore.h"
#include "TempHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace corv;
using corv::test::RunOptions;
using corv::test::RunResult;
using corv::test::runCorvane;

namespace {

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string describe(const RunResult& r) {
    return "status " + std::to_string(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// The settings line "Key   value" of `config show`.
std::string shownValue(const std::string& show, const std::string& key) {
    std::istringstream lines(show);
    for (std::string line; std::getline(lines, line);) {
        // Only a line that starts with the key and a space matches. With key BindPassword, the
        // line "BindPassword   ********" gives "********". An absent line gives "<no line>", so
        // the comparison fails visibly.
        if (line.rfind(key + " ", 0) != 0) continue;
        const auto start = line.find_first_not_of(' ', key.size());
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "<no line>";
}

class Corvane : public ::testing::Test {
protected:
    // Runs corvane in the test's folder, without CORVANE_DB from outside.
    RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
        options.folder = folder.path();
        // emplace keeps an entry the caller already set, so only an inherited CORVANE_DB is
        // removed and one given in options stays.
        options.env.emplace("CORVANE_DB", std::nullopt);
        return runCorvane(args, options);
    }
    RunResult runOn(std::vector<std::string> args, RunOptions options = {}) {
        // --db goes before the command: {"config", "show"} runs as --db <folder>/x.db config show.
        args.insert(args.begin(), {"--db", db.string()});
        return run(args, std::move(options));
    }
    void init() {
        const RunResult r = runOn({"init"});
        ASSERT_EQ(r.status, 0) << describe(r);
    }
    std::string storedText(const std::string& key) {
        refhost::HostPreferenceStore store(refhost::HostDatabase::Open(db));
        // "<absent>" tells a missing key apart from a stored empty text, which BaseDN= and
        // BindMethod= produce.
        return store.ReadText(key, "<absent>");
    }

    test::TempFolder folder;
    // db is set after folder because of declaration order, which folder.file needs. Declaring db
    // first would call file on an unconstructed folder.
    std::filesystem::path db = folder.file("x.db");
};

}  // namespace

TEST_F(Corvane, ConfigSetThenShowMasksThePassword) {
    const RunResult created = runOn({"init"});
    const RunResult set = runOn({"config", "set", "ServerAddress=dc1:389", "BindPassword=s3cret", "PhoneType=3",
                                 "IsConfigured=true"});
    const RunResult show = runOn({"config", "show"});
    // The password must appear in no stream of any of the three runs, while storedText shows it is
    // kept unmasked in the database.
    for (const RunResult* r : {&created, &set, &show}) {
        EXPECT_EQ(r->status, 0) << describe(*r);
        EXPECT_EQ(r->out.find("s3cret"), std::string::npos) << r->out;
        EXPECT_EQ(r->err.find("s3cret"), std::string::npos) << r->err;
    }
    EXPECT_EQ(shownValue(show.out, "ServerAddress"), "dc1:389");
    EXPECT_EQ(shownValue(show.out, "PhoneType"), "3");
    EXPECT_EQ(shownValue(show.out, "IsConfigured"), "true");
    EXPECT_EQ(shownValue(show.out, "BindPassword"), "********");
    EXPECT_EQ(shownValue(show.out, "BaseDN"), "(not set)");
    EXPECT_EQ(storedText("BindPassword"), "s3cret");

    // Only the owner's read and write bits may be set. The 07777 mask also keeps the setuid,
    // setgid and sticky bits, so any of them fails the check.
    struct stat info {};
    ASSERT_EQ(::stat(db.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(Corvane, ConfigSetTypesValuesByKey) {
    init();
    const RunResult set = runOn({"config", "set", "mnutype=-4", "Phone2Type=0", "IsConfigured=No", "BaseDN=",
                                 "UniqueIdAttr=sAMAccountName"});
    ASSERT_EQ(set.status, 0) << describe(set);
    refhost::HostPreferenceStore store(refhost::HostDatabase::Open(db));
    // Keys match without regard to case: "mnutype" is stored under MNUType as an Int32, and "No"
    // is stored as a false flag.
    EXPECT_EQ(store.Find("MNUType")->type(), VarType::Int32);
    EXPECT_EQ(store.ReadNumber("MNUType", 0), -4);
    EXPECT_EQ(store.Find("IsConfigured")->type(), VarType::Boolean);
    EXPECT_FALSE(store.ReadFlag("IsConfigured", true));
    EXPECT_EQ(store.ReadText("BaseDN", "<absent>"), "");
    const RunResult show = runOn({"config", "show"});
    // A key set to empty shows "(empty)", unlike a key never set, which shows "(not set)".
    EXPECT_EQ(shownValue(show.out, "BaseDN"), "(empty)");
    EXPECT_EQ(shownValue(show.out, "Phone2Type"), "0");
}

TEST_F(Corvane, BindMethodIsStoredAsTheKeySpellsIt) {
    init();
    const RunResult set = runOn({"config", "set", "bindmethod=KERBEROS", "KeytabFile=/etc/corvane/svc.keytab"});
    ASSERT_EQ(set.status, 0) << describe(set);
    // "KERBEROS" is stored and shown as "Kerberos", not as typed.
    EXPECT_EQ(storedText("BindMethod"), "Kerberos");
    const RunResult show = runOn({"config", "show"});
    EXPECT_EQ(shownValue(show.out, "BindMethod"), "Kerberos");
    EXPECT_EQ(shownValue(show.out, "KeytabFile"), "/etc/corvane/svc.keytab");
    // An empty value clears the bind method instead of failing as an unknown one.
    ASSERT_EQ(runOn({"config", "set", "BindMethod="}).status, 0);
    EXPECT_EQ(storedText("BindMethod"), "");
}

TEST_F(Corvane, PasswordFromStandardInput) {
    init();
    RunOptions input;
    input.input = "pass word'\"\\\r\n";
    // "-" reads the value from standard input. The trailing CR LF is dropped, while the space,
    // quotes and backslash are kept.
    const RunResult set = runOn({"config", "set", "BindPassword=-", "BindUsername=cn=admin"}, input);
    ASSERT_EQ(set.status, 0) << describe(set);
    EXPECT_EQ(storedText("BindPassword"), "pass word'\"\\");
    EXPECT_EQ(storedText("BindUsername"), "cn=admin");

    const std::string before = fileBytes(db);
    // With no input the command exits 2 and the file stays byte-identical, so BindUsername=changed
    // in the same run is not applied.
    const RunResult empty = runOn({"config", "set", "BindPassword=-", "BindUsername=changed"});
    EXPECT_EQ(empty.status, 2) << describe(empty);
    EXPECT_EQ(fileBytes(db), before);
}

struct BadInput {
    const char* name;
    std::vector<std::string> args;  // after --db x.db
};

// Makes gtest print a case by its name.
void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

class CorvaneBadInput : public Corvane, public ::testing::WithParamInterface<BadInput> {};

TEST_P(CorvaneBadInput, OneLineNonZeroExitNothingChanged) {
    init();
    // A first set gives the file content to compare against.
    ASSERT_EQ(runOn({"config", "set", "ServerAddress=before", "PhoneType=1"}).status, 0);
    const std::string before = fileBytes(db);

    const RunResult r = runOn(GetParam().args);
    EXPECT_NE(r.status, 0) << describe(r);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.rfind("corvane: ", 0), 0u) << r.err;
    // The first newline must be the last character, which means exactly one line ending in a
    // newline.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "exactly one line: " << r.err;
    // A byte-identical file also means earlier valid assignments in the same command, such as
    // ServerAddress=after, were not applied.
    EXPECT_EQ(fileBytes(db), before);
}

// Each case's name becomes the test name. PhoneType=2147483648 is one past the largest Int32,
// KeyTwice differs only in case, and InitOnExisting fails because init() already made x.db.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorvaneBadInput,
    ::testing::Values(
        BadInput{"UnknownKey", {"config", "set", "ServerAddress=after", "Foo=1"}},
        BadInput{"NumberGivenText", {"config", "set", "ServerAddress=after", "PhoneType=abc"}},
        BadInput{"NumberTooLarge", {"config", "set", "PhoneType=2147483648"}},
        BadInput{"NumberWithFraction", {"config", "set", "PhoneType=2.5"}},
        BadInput{"FlagGivenText", {"config", "set", "IsConfigured=maybe"}},
        BadInput{"UnknownBindMethod", {"config", "set", "ServerAddress=after", "BindMethod=NTLM"}},
        BadInput{"NoEquals", {"config", "set", "ServerAddress"}},
        BadInput{"EmptyKey", {"config", "set", "=x"}},
        BadInput{"KeyTwice", {"config", "set", "PhoneType=2", "phonetype=3"}},
        BadInput{"NoAssignment", {"config", "set"}},
        BadInput{"UnknownCommand", {"frobnicate"}},
        BadInput{"UnknownSubcommand", {"config", "frobnicate"}},
        BadInput{"NoCommand", {}},
        BadInput{"UnknownOption", {"--frobnicate", "config", "show"}},
        BadInput{"InitOnExisting", {"init"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Corvane, AMissingOrForeignDatabaseIsReportedAndNeverCreated) {
    const auto missing = folder.file("missing.db");
    const auto text = folder.file("notes.txt");
    std::ofstream(text) << "not a database\n";
    for (const auto& path : {missing, text}) {
        for (const std::vector<std::string>& command : {std::vector<std::string>{"config", "show"},
                                                       std::vector<std::string>{"config", "set", "PhoneType=1"},
                                                       std::vector<std::string>{"info"}}) {
            std::vector<std::string> args{"--db", path.string()};
            args.insert(args.end(), command.begin(), command.end());
            // run is used, not runOn, because the path under test takes the place of x.db.
            const RunResult r = run(args);
            EXPECT_NE(r.status, 0) << describe(r);
            EXPECT_NE(r.err.find(path.string()), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
    // None of the six runs may create the missing file or change the text file.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(fileBytes(text), "not a database\n");
}

TEST_F(Corvane, DatabaseComesFromTheEnvironmentOrTheCurrentFolder) {
    RunOptions env;
    env.env["CORVANE_DB"] = db.string();
    env.folder = folder.path();
    // Calling runCorvane directly keeps CORVANE_DB set; run would remove it.
    EXPECT_EQ(runCorvane({"init"}, env).status, 0);
    EXPECT_TRUE(std::filesystem::exists(db));

    // With no --db and no CORVANE_DB, init creates corvane.db in the working folder.
    const RunResult local = run({"init"});
    EXPECT_EQ(local.status, 0) << describe(local);
    EXPECT_TRUE(std::filesystem::exists(folder.file("corvane.db")));
}

TEST_F(Corvane, HelpListsCommandsAndKeys) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"init", "info", "config", "--db"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    const RunResult setHelp = run({"config", "set", "--help"});
    EXPECT_EQ(setHelp.status, 0);
    for (const char* key : {"ServerAddress", "StudentIDAttr", "Phone3Type", "IsConfigured", "BindPassword=-"})
        EXPECT_NE(setHelp.out.find(key), std::string::npos) << key;
    // --help after a command prints help and exits 0 without running init, so no corvane.db
    // appears.
    EXPECT_EQ(run({"init", "--help"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.file("corvane.db"))) << "help runs no command";
}

TEST_F(Corvane, InfoShowsThePluginTexts) {
    init();
    const RunResult info = runOn({"info"});
    ASSERT_EQ(info.status, 0) << describe(info);
    EXPECT_EQ(shownValue(info.out, "Name:"), "LDAP Name Importer");
    EXPECT_EQ(shownValue(info.out, "Menu caption:"), "LDAP Name Importer");
    EXPECT_EQ(shownValue(info.out, "Data source:"), "LDAP");
    EXPECT_EQ(shownValue(info.out, "Data source description:"),
              "Find and import persons stored in your LDAP directory server.");
    EXPECT_NE(shownValue(info.out, "Description:").find("Integrates with Corvane's Master Index Person search"),
              std::string::npos);

    RunOptions noPlugin;
    // Pointing CORVANE_PLUGIN at a file that does not exist makes info exit 1 with a one-line
    // error naming that file.
    noPlugin.env["CORVANE_PLUGIN"] = folder.file("nowhere.so").string();
    const RunResult missing = runOn({"info"}, noPlugin);
    EXPECT_EQ(missing.status, 1) << describe(missing);
    EXPECT_NE(missing.err.find("nowhere.so"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find('\n'), missing.err.size() - 1) << missing.err;
}
