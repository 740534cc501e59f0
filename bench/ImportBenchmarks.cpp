// The import of one directory entry: OpenRecord on a key that is not mapped
// yet, against a throwaway slapd (the tests' fixture, started once in this
// process) and a real reference-host database. Every iteration opens a new
// person, so the run has a fixed number of iterations and enough people.

#include "SearchTestSupport.h"
#include "SlapdFixture.h"

#include "HostDatabase.h"
#include "HostPreferenceStore.h"
#include "ReferenceHostFactory.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace corv::test {
namespace {

namespace fs = std::filesystem;

constexpr int kImports = 300;
constexpr const char* kPrefix = "bench";  // people bench-1 .. bench-N, sAMAccountName bench1 .. benchN

class ImportSetup {
public:
    ImportSetup()
        : folder_(fs::temp_directory_path() / ("corv-bench-import-" + std::to_string(::getpid()))),
          server_(Options()) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        database_ = refhost::HostDatabase::Create(folder_ / "host.db");
        host_ = std::make_shared<refhost::ReferenceHostFactory>(database_);
        auto prefs = host_->NewPreferenceStore();
        prefs->WriteText("ServerAddress", server_.Address());
        prefs->WriteText("BaseDN", SlapdServer::BaseDN());
        prefs->WriteText("BindUsername", SlapdServer::BindDN());
        prefs->WriteText("BindPassword", SlapdServer::BindPassword());
        prefs->WriteText("UniqueIdAttr", "sAMAccountName");
        prefs->WriteText("FirstNameAttr", "givenName");
        prefs->WriteText("LastNameAttr", "sn");
        prefs->WriteText("MNUAttr", "employeeID");
        prefs->WriteFlag("IsConfigured", true);
        prefs->Commit();
        plugin_ = std::make_shared<MIPersonSearch>(host_);
        plugin_->Configure(prefs);
    }
    ~ImportSetup() {
        plugin_.reset();
        host_.reset();
        database_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    ImportSetup(const ImportSetup&) = delete;
    ImportSetup& operator=(const ImportSetup&) = delete;

    MIPersonSearch& plugin() { return *plugin_; }

private:
    static SlapdOptions Options() {
        SlapdOptions options;
        options.initialLdif = SlapdServer::PeopleLdif(SlapdServer::BaseDN(), kImports, kPrefix);
        return options;
    }

    fs::path folder_;
    SlapdServer server_;
    std::shared_ptr<refhost::HostDatabase> database_;
    std::shared_ptr<refhost::ReferenceHostFactory> host_;
    std::shared_ptr<MIPersonSearch> plugin_;
};

void BM_ImportOneEntry(benchmark::State& state) {
    ScopedRecordingMessages messages;
    ImportSetup setup;
    int next = 0;
    for (auto _ : state) {
        const Variant personNo = setup.plugin().OpenRecord(Variant(kPrefix + std::to_string(++next)));
        if (personNo.isEmpty() || personNo.isNull()) {
            const auto boxes = messages->messages();
            state.SkipWithError(("the import failed: " + (boxes.empty() ? std::string("no answer")
                                                                          : boxes.back().text)).c_str());
            break;
        }
    }
}
BENCHMARK(BM_ImportOneEntry)->Iterations(kImports)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corv::test
