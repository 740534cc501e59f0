// A process that dies while it commits preferences leaves the store with the
// old values or the new ones, never a mix. A child process rewrites the same
// keys with a new generation number and commits, over and over; the test
// kills it at random moments and reads the store back each time.

#include "HostDatabase.h"
#include "HostPreferenceStore.h"
#include "TempHost.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
// It tells the parent through `ready` once its first commit is done.
[[noreturn]] void CommitForever(const std::filesystem::path& path, std::int32_t generation, int ready) {
    try {
        HostPreferenceStore store(HostDatabase::Open(path));
        for (bool first = true;; ++generation, first = false) {
            for (int i = 0; i < kKeys; ++i) store.WriteText(KeyName(i), std::to_string(generation) + kFiller);
            store.WriteNumber("Generation", generation);
            store.Commit();
            if (first) {
                const char byte = 1;
                if (::write(ready, &byte, 1) != 1) ::_exit(3);
            }
        }
    } catch (...) {
        ::_exit(2);
    }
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
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(0, 40000);  // microseconds

    std::int32_t last = 0;
    int killedMidTransaction = 0;
    for (int round = 0; round < kKills; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            CommitForever(path, last + 1, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        char byte = 0;
        const bool committed = ::read(pipeFds[0], &byte, 1) == 1;
        ::close(pipeFds[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(committed) << "the writer ended before its first commit, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed, status " << status;

        if (std::filesystem::exists(path.string() + "-journal")) ++killedMidTransaction;
        const auto generation = ConsistentGeneration(path);
        ASSERT_TRUE(generation) << "round " << round << ": a committed generation was lost";
        EXPECT_GT(*generation, last) << "round " << round;
        last = *generation;
    }
    RecordProperty("killed_mid_transaction", killedMidTransaction);
}
