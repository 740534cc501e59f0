// A process that dies while it commits preferences leaves the store with the
// old values or the new ones, never a mix, and loses no commit it finished. A
// child process rewrites the same keys with a new generation number and
// commits, over and over, reporting each finished commit; the test kills it at
// random moments and reads the store back each time.
//
// The pauses before the kills come from a seed that the test prints; set
// CORV_TEST_SEED to it to replay them.

#include "HostDatabase.h"
#include "HostPreferenceStore.h"
#include "TempHost.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>

using namespace corv;
using corv::refhost::HostDatabase;
using corv::refhost::HostPreferenceStore;

namespace {

constexpr int kKeys = 400;
constexpr int kKills = 8;
const std::string kFiller(120, 'x');  // makes each commit span many pages

std::string KeyName(int i) { return "Key" + std::to_string(i); }

// The child: from `generation` on, writes every key and commits, forever.
// After each commit it writes the generation it committed to `committed`.
[[noreturn]] void CommitForever(const std::filesystem::path& path, std::int32_t generation, int committed) {
    try {
        HostPreferenceStore store(HostDatabase::Open(path));
        for (;; ++generation) {
            for (int i = 0; i < kKeys; ++i) store.WriteText(KeyName(i), std::to_string(generation) + kFiller);
            store.WriteNumber("Generation", generation);
            store.Commit();
            if (::write(committed, &generation, sizeof generation) != sizeof generation) ::_exit(3);
        }
    } catch (...) {
        ::_exit(2);
    }
}

// The last generation read from `fd` up to end of file or, with `first`, the
// first one; nullopt when there is none.
std::optional<std::int32_t> ReportedGeneration(int fd, bool first) {
    std::optional<std::int32_t> reported;
    std::int32_t generation = 0;
    while (::read(fd, &generation, sizeof generation) == sizeof generation) {
        reported = generation;
        if (first) break;
    }
    return reported;
}

std::uint32_t Seed() {
    if (const char* replay = std::getenv("CORV_TEST_SEED")) return static_cast<std::uint32_t>(std::stoul(replay));
    return std::random_device{}();
}

std::uintmax_t FileSize(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The generation that the store holds, after checking that every key holds it.
std::optional<std::int32_t> ConsistentGeneration(const std::filesystem::path& path) {
    HostPreferenceStore store(HostDatabase::Open(path));
    const auto generation = store.Find("Generation");
    if (!generation) {
        for (int i = 0; i < kKeys; ++i) EXPECT_FALSE(store.Find(KeyName(i))) << KeyName(i) << " without a generation";
        return std::nullopt;
    }
    const std::string expected = std::to_string(generation->toInt32()) + kFiller;
    int mixed = 0;
    for (int i = 0; i < kKeys; ++i)
        if (store.ReadText(KeyName(i), "<absent>") != expected) ++mixed;
    EXPECT_EQ(mixed, 0) << "keys not of generation " << generation->toInt32();
    return generation->toInt32();
}

}  // namespace

TEST(PreferenceStoreKilledDuringCommit, HoldsOneWholeGenerationAfterEveryKill) {
    test::TempFolder folder;
    const auto path = folder.file("host.db");
    HostDatabase::Create(path);
    const std::uint32_t seed = Seed();
    std::cout << "random pauses from seed " << seed << " (CORV_TEST_SEED=" << seed << " replays them)\n";
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 40000);  // microseconds

    std::int32_t last = 0;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            CommitForever(path, last + 1, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        auto reported = ReportedGeneration(pipeFds[0], true);
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (auto later = ReportedGeneration(pipeFds[0], false)) reported = later;
        ::close(pipeFds[0]);
        ASSERT_TRUE(reported) << "the writer ended before its first commit, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed, status " << status;

        // The writer died with its commits in the write-ahead log, not yet
        // copied into the database file: reading the store back recovers them.
        EXPECT_GT(FileSize(path.string() + "-wal"), 0u) << "no write-ahead log left by the killed writer";
        EXPECT_TRUE(std::filesystem::exists(path.string() + "-shm"));

        const auto generation = ConsistentGeneration(path);
        ASSERT_TRUE(generation) << "a committed generation was lost";
        // Every reported commit is kept; the one after it may have finished
        // before the kill without being reported yet.
        EXPECT_GE(*generation, *reported);
        EXPECT_LE(*generation, *reported + 1);
        EXPECT_GT(*generation, last);
        last = *generation;
    }
}
