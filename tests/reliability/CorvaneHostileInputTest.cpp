// Hostile text end to end through corvane, as a user would type it: search
// criteria that try to leave their filter clause, and unique ids that try to
// leave their SQL literal or act as filter wildcards. Each search finds
// exactly the entries its text names and writes nothing; each import writes
// exactly one person and one mapping row for exactly the entry it names, and
// deleting the person takes exactly those rows away again.

#include "CorvaneHost.h"
#include "HostileEntries.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>

using namespace corv;
using namespace corv::test;

namespace {

class CorvaneHostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = StartDirectory(HostileEntries()); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { corvane.Init(*server, SlapdServer::BindPassword()); }

    // The unique ids that `corvane search --last-name` lists, sorted.
    std::vector<std::string> Found(const std::string& lastName) {
        const RunResult run = corvane.Run({"search", "--last-name", lastName, "--format", "xml"});
        EXPECT_EQ(run.status, 0) << Describe(run);
        EXPECT_EQ(run.err, "");
        pugi::xml_document document;
        EXPECT_TRUE(document.load_string(run.out.c_str())) << run.out;
        auto ids = ResultIds(document);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static std::unique_ptr<SlapdServer> server;
    CorvaneHost corvane{{SlapdServer::BindPassword()}};
};

std::unique_ptr<SlapdServer> CorvaneHostile::server;

}  // namespace

TEST_F(CorvaneHostile, CriteriaFindExactlyTheEntriesTheyNameAndWriteNothing) {
    const TableRows before = CountRows(corvane.Database());
    for (const CriterionCase& criterion : kCriterionCases) {
        if (criterion.lastName.find('\0') != std::string::npos) continue;  // no argument list carries a NUL
        SCOPED_TRACE(criterion.name);
        EXPECT_EQ(Found(criterion.lastName), criterion.ids);
    }
    EXPECT_EQ(CountRows(corvane.Database()), before);
}

TEST_F(CorvaneHostile, UniqueIdsAreImportedMappedAndDeletedAsThemselvesOnly) {
    for (const DirectoryEntry& entry : kUniqueIdEntries) {
        SCOPED_TRACE(entry.uniqueId);
        const TableRows before = CountRows(corvane.Database());
        EXPECT_EQ(Found(entry.sn), std::vector<std::string>{entry.uniqueId});

        const RunResult opened = corvane.Run({"open", entry.uniqueId});
        ASSERT_EQ(opened.status, 0) << Describe(opened);
        const std::string personNo = opened.out.substr(0, opened.out.find('\n'));
        EXPECT_EQ(MappedIds(corvane.Database(), std::stoll(personNo)), std::vector<std::string>{entry.uniqueId});
        EXPECT_EQ(CountRows(corvane.Database()), OnePersonMore(before));

        const RunResult deleted = corvane.Run({"delete-person", personNo});
        EXPECT_EQ(deleted.status, 0) << Describe(deleted);
        EXPECT_EQ(CountRows(corvane.Database()), before);
    }
}
