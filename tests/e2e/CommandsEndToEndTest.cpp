// The host-side commands without a directory: help texts, the person views,
// and the settings window's refusal without a display.

#include "CorvaneRunner.h"
#include "DirectoryHostTest.h"
#include "TempHost.h"

#include "HostDatabase.h"
#include "HostPerson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace corv::test {
namespace {

// Each test gets a new temporary folder with a fresh host database file in it, created in SetUp;
// no directory server takes part.
class Commands : public ::testing::Test {
protected:
    void SetUp() override { database = refhost::HostDatabase::Create(dbPath); }

    // Puts --db and this test's database path before the arguments and always runs in the test's
    // folder. emplace leaves an entry the caller already put in the map, so a caller's own
    // CORVANE_DB or CORVANE_PLUGIN value wins over the nullopt given here.
    RunResult Corvane(std::vector<std::string> args, RunOptions options = {}) const {
        args.insert(args.begin(), {"--db", dbPath.string()});
        options.env.emplace("CORVANE_DB", std::nullopt);
        options.env.emplace("CORVANE_PLUGIN", std::nullopt);
        options.folder = folder.path();
        return runCorvane(args, options);
    }

    // Saves a person through the host's person object; returns its number.
    std::string SavePerson() {
        refhost::HostPerson person(database);
        // The MNU value holds a real tab character, so the JSON view must write it as the escape
        // \t and the text view as a backslash followed by t.
        person.Record("Person")->Item("MNU")->SetValue(Variant("E\t1"));
        auto names = person.Records("Names");
        // Zed is added before Older, so the views must keep row order rather than sort by name.
        names->Add()->Item("LastName")->SetValue(Variant("Zed"));
        names->Add()->Item("LastName")->SetValue(Variant("Older"));
        person.Records("Addresses")->Add()->Item("State")->SetValue(Variant(std::int32_t{44}));
        person.Save();
        return person.PersonNo().text();
    }

    TempFolder folder;
    // Members are initialised in declaration order, so folder exists before dbPath asks it for a
    // file path.
    std::filesystem::path dbPath = folder.file("host.db");
    std::shared_ptr<refhost::HostDatabase> database;
};

TEST_F(Commands, PersonShowsEverySectionAndFieldAsStored) {
    const std::string personNo = SavePerson();

    const RunResult json = Corvane({"person", personNo, "--format", "json"});
    ASSERT_EQ(json.status, 0) << Describe(json);
    // personNo is spliced in without quotes, so it must come out as a JSON number; every field of
    // each section must be present, unset ones as null.
    const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(R"({
      "Person": {"PersonNo": )" + personNo + R"(, "MNU": "E\t1", "StudentID": null, "MNUTypeNo": null},
      "Names": [{"FirstName": null, "LastName": "Zed", "SSN": null},
                {"FirstName": null, "LastName": "Older", "SSN": null}],
      "Addresses": [{"Address": null, "Address2": null, "PhoneNo": null, "PhonTypNo": null, "PhoneNo2": null,
                     "PhonTypNo2": null, "PhoneNo3": null, "PhonTypNo3": null, "EmailAddress": null,
                     "City": null, "State": 44, "ZipCode": null}]})");
    EXPECT_EQ(nlohmann::ordered_json::parse(json.out), expected) << json.out;

    const RunResult text = Corvane({"person", personNo});
    ASSERT_EQ(text.status, 0) << Describe(text);
    // The text view is compared exactly up to "Names 1"; later sections only need to contain the
    // listed lines, since their padding differs (State is padded wider than the Names fields).
    EXPECT_EQ(text.out.substr(0, text.out.find("Names 1")),
              "Person\n  PersonNo   " + personNo + "\n  MNU        E\\t1\n  StudentID  (null)\n  MNUTypeNo  (null)\n");
    for (const char* line : {"Names 1\n  FirstName  (null)\n  LastName   Zed\n", "Names 2\n", "Addresses 1\n",
                             "  State         44\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
}

TEST_F(Commands, ConfigureWithoutADisplayFailsWithOneLine) {
    RunOptions noDisplay;
    // operator[] overwrites any earlier entry, so each display variable is set to nullopt, the
    // same marker Corvane() uses for the database variables.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) noDisplay.env[name] = std::nullopt;
    const RunResult r = Corvane({"configure"}, noDisplay);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
    // rfind at position 0 tests for a prefix. The newline check below requires the first newline
    // to be the last character, so the error is exactly one line.
    EXPECT_EQ(r.err.rfind("corvane: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("no display is available"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

TEST_F(Commands, EveryCommandHasHelp) {
    // Each command with words its own --help must contain; the combined --help only has to name
    // the command.
    const std::pair<const char*, std::vector<const char*>> commands[] = {
        {"search", {"--first-name", "--last-name", "--address", "--city", "--state", "--zip", "--ssn",
                    "--student-id", "--phone", "--format", "table", "xml", "Exit status"}},
        {"open", {"KEY", "Exit status"}},
        {"person", {"N", "--format", "text", "json"}},
        {"persons", {"PersonNo"}},
        {"delete-person", {"N"}},
        {"configure", {"DISPLAY"}},
    };
    const RunResult all = Corvane({"--help"});
    for (const auto& [command, words] : commands) {
        EXPECT_NE(all.out.find(command), std::string::npos) << command;
        const RunResult help = Corvane({command, "--help"});
        EXPECT_EQ(help.status, 0) << Describe(help);
        for (const char* word : words) EXPECT_NE(help.out.find(word), std::string::npos) << command << ": " << word;
    }
}

TEST_F(Commands, BadPersonNumbersAreUsageErrors) {
    // 2147483648 is one more than the largest 32-bit signed integer, so a number that parses but
    // overflows must be refused like text or a fraction; each gets status 2 and a one-line error.
    for (const char* number : {"abc", "2147483648", "1.5"}) {
        const RunResult r = Corvane({"person", number});
        EXPECT_EQ(r.status, 2) << number << "\n" << Describe(r);
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

}  // namespace
}  // namespace corv::test
