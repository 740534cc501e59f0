// IsImported against a real reference-host database whose mapping table holds
// 1,000, 10,000 and 100,000 rows. With the index on LdapId the time per call
// stays flat as the table grows; the label shows SQLite's plan for the lookup.
// For contrast, the same without the index: a scan that grows with the table.

#include "SearchTestSupport.h"

#include "plugin/MappingTable.h"

#include "HostDatabase.h"
#include "ReferenceHostFactory.h"
#include "Sqlite.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace corv::test {
namespace {

namespace fs = std::filesystem;

std::string LdapIdOf(std::int64_t row) { return "user" + std::to_string(row); }

// A host database in a temporary folder with `rows` mapping rows, removed at exit.
class MappingDatabase {
public:
    MappingDatabase(std::int64_t rows, bool indexed)
        : folder_(fs::temp_directory_path() / ("corv-bench-mapping-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(rows) + (indexed ? "" : "-scan"))) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        database_ = refhost::HostDatabase::Create(folder_ / "host.db");
        sqlite::Connection& db = database_->connection();
        sqlite::Transaction transaction(db);
        auto insert = db.prepare("INSERT INTO LdapPersonSearch_MappingTable (PersonNo, LdapId) VALUES (?, ?)");
        for (std::int64_t row = 1; row <= rows; ++row) {
            insert.bind(1, row).bind(2, LdapIdOf(row));
            insert.run();
            insert.reset();
        }
        transaction.commit();
        if (!indexed) db.exec("DROP INDEX LdapPersonSearch_MappingTable_LdapId");
    }
    ~MappingDatabase() {
        database_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    MappingDatabase(const MappingDatabase&) = delete;
    MappingDatabase& operator=(const MappingDatabase&) = delete;

    const std::shared_ptr<refhost::HostDatabase>& database() const { return database_; }

    // SQLite's plan for the statement IsImported makes.
    std::string LookupPlan() const {
        auto explain = database_->connection().prepare(
            "EXPLAIN QUERY PLAN SELECT Count(PersonNo) As TotalCount FROM LdapPersonSearch_MappingTable "
            "WHERE (LdapId = 'user1') LIMIT 1");
        std::string plan;
        while (explain.step()) plan += (plan.empty() ? "" : "; ") + explain.text(3);
        return plan;
    }

private:
    fs::path folder_;
    std::shared_ptr<refhost::HostDatabase> database_;
};

// One database per size, made on first use: Google Benchmark calls a
// benchmark function several times while it settles the iteration count.
const MappingDatabase& DatabaseWithRows(std::int64_t rows, bool indexed) {
    static std::map<std::pair<std::int64_t, bool>, std::unique_ptr<MappingDatabase>> made;
    auto& database = made[{rows, indexed}];
    if (!database) database = std::make_unique<MappingDatabase>(rows, indexed);
    return *database;
}

void LookUpImportedIds(benchmark::State& state, bool indexed) {
    const std::int64_t rows = state.range(0);
    const MappingDatabase& mapping = DatabaseWithRows(rows, indexed);
    const std::string plan = mapping.LookupPlan();
    if (indexed && plan.find("LdapPersonSearch_MappingTable_LdapId") == std::string::npos) {
        state.SkipWithError(("the lookup does not use the LdapId index: " + plan).c_str());
        return;
    }
    ScopedRecordingMessages messages;
    auto host = std::make_shared<refhost::ReferenceHostFactory>(mapping.database());
    const MappingTable table(*host);

    // Ids spread over the whole table (a stride prime to its size), every one imported.
    std::int64_t row = 0;
    for (auto _ : state) {
        row = (row + 7919) % rows;
        if (!table.IsImported(LdapIdOf(row + 1))) {
            state.SkipWithError("an imported id was not found");
            break;
        }
    }
    state.SetLabel(plan);
}

void BM_IsImported(benchmark::State& state) { LookUpImportedIds(state, true); }
BENCHMARK(BM_IsImported)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_IsImportedWithoutIndex(benchmark::State& state) { LookUpImportedIds(state, false); }
BENCHMARK(BM_IsImportedWithoutIndex)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace
}  // namespace corv::test
