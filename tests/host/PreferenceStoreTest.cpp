/*
 * Tests HostPreferenceStore. Writes are pending until Commit: the writing store sees them at once,
 * while another store sees them only after commit. Texts are kept byte for byte, reads of another
 * type convert or fall back on the default, and keys list both committed and pending entries.
 * inDyingChild forks a child that ends with _exit, to show that uncommitted writes vanish when the
 * process dies. A trigger makes Commit fail, to show that the failure rolls back the whole commit
 * and keeps the writes pending.
 */
#include "HostPreferenceStore.h"
#include "TempHost.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace corv;
using refhost::HostPreferenceStore;

namespace {

class PreferenceStoreTest : public test::HostDatabaseTest {
protected:
    // Each call makes a separate store. As the tests show, it sees only committed values.
    std::shared_ptr<HostPreferenceStore> newStore() { return std::make_shared<HostPreferenceStore>(reopen()); }

    // Runs `work` in a child process that ends with _exit, as a crash would:
    // no destructors, nothing flushed by the program.
    void inDyingChild(const std::function<void(HostPreferenceStore&)>& work) {
        // The child opens the database anew by path instead of using the parent's connection;
        // SQLite connections are not to be carried across fork.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 0;
            try {
                HostPreferenceStore store(refhost::HostDatabase::Open(dbPath()));
                work(store);
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WIFEXITED is false if the child died from a signal, so a crash also fails the test.
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
};

}  // namespace

TEST_F(PreferenceStoreTest, AbsentKeysGiveTheDefaults) {
    HostPreferenceStore store(db);
    EXPECT_EQ(store.ReadText("ServerAddress", "dflt"), "dflt");
    EXPECT_EQ(store.ReadNumber("PhoneType", -7), -7);
    EXPECT_TRUE(store.ReadFlag("IsConfigured", true));
    // An absent key gives no value from Find, as opposed to a stored empty value.
    EXPECT_FALSE(store.Find("ServerAddress").has_value());
}

TEST_F(PreferenceStoreTest, WritesAreSeenAtOnceButByOtherStoresOnlyAfterCommit) {
    HostPreferenceStore store(db);
    store.WriteText("ServerAddress", "dc1:389");
    store.WriteNumber("PhoneType", 3);
    store.WriteFlag("IsConfigured", true);
    EXPECT_EQ(store.ReadText("ServerAddress", ""), "dc1:389");
    EXPECT_EQ(store.ReadNumber("PhoneType", 0), 3);
    EXPECT_TRUE(store.ReadFlag("IsConfigured", false));
    // A separate store does not see writes that are still pending.
    EXPECT_EQ(newStore()->ReadText("ServerAddress", "none"), "none");

    store.Commit();
    auto other = newStore();
    EXPECT_EQ(other->ReadText("ServerAddress", ""), "dc1:389");
    EXPECT_EQ(other->ReadNumber("PhoneType", 0), 3);
    EXPECT_TRUE(other->ReadFlag("IsConfigured", false));

    store.WriteText("ServerAddress", "dc2");  // a later write replaces the committed value
    store.Commit();
    EXPECT_EQ(newStore()->ReadText("ServerAddress", ""), "dc2");
}

TEST_F(PreferenceStoreTest, TextsAreKeptByteForByte) {
    // The NUL is appended as a char. Written inside the literal, it would have ended the C string
    // there.
    const std::string awkward = std::string("O'Brien \\ \"x\" \xC3\xA9\n") + '\0' + "tail";
    HostPreferenceStore store(db);
    store.WriteText("BindPassword", awkward);
    store.WriteText("Empty", "");
    store.Commit();
    auto other = newStore();
    EXPECT_EQ(other->ReadText("BindPassword", ""), awkward);
    // An empty text that was stored reads back as "", not as the default, because the key exists.
    EXPECT_EQ(other->ReadText("Empty", "default"), "");
}

TEST_F(PreferenceStoreTest, ReadsOfAnotherTypeConvert) {
    HostPreferenceStore writer(db);
    writer.WriteNumber("Number", -42);
    writer.WriteFlag("FlagOn", true);
    writer.WriteFlag("FlagOff", false);
    writer.WriteText("NumericText", " 17 ");
    writer.WriteText("HalfText", "2.5");
    writer.WriteText("HugeText", "99999999999");
    writer.WriteText("TrueText", "true");
    writer.WriteText("Word", "abc");
    writer.Commit();

    struct Case {
        const char* key;
        std::string text;
        std::int32_t number;  // with default 99
        bool flag;            // with default true
    };
    const Case cases[] = {
        {"Number", "-42", -42, true},       {"FlagOn", "True", -1, true},   {"FlagOff", "False", 0, false},
        {"NumericText", " 17 ", 17, true},  {"HalfText", "2.5", 2, true},   {"HugeText", "99999999999", 99, true},
        {"TrueText", "true", 99, true},     {"Word", "abc", 99, true},
    };
    auto store = newStore();
    for (const Case& c : cases) {
        EXPECT_EQ(store->ReadText(c.key, "?"), c.text) << c.key;
        EXPECT_EQ(store->ReadNumber(c.key, 99), c.number) << c.key;
        EXPECT_EQ(store->ReadFlag(c.key, true), c.flag) << c.key;
    }
    // With the default false, "abc" reads false, so a word does not count as a flag and gives the
    // default.
    EXPECT_FALSE(store->ReadFlag("Word", false));
}

TEST_F(PreferenceStoreTest, AProcessThatDiesBeforeCommitChangesNothing) {
    {
        HostPreferenceStore store(db);
        store.WriteText("ServerAddress", "committed");
        // The commit happens in the parent before any child runs, so "committed" is the baseline
        // the child must not change.
        store.Commit();
    }
    inDyingChild([](HostPreferenceStore& store) {
        // These writes are never committed before the child exits, so neither value may appear
        // afterwards.
        store.WriteText("ServerAddress", "lost");
        store.WriteNumber("PhoneType", 5);
    });
    auto store = newStore();
    EXPECT_EQ(store->ReadText("ServerAddress", ""), "committed");
    EXPECT_FALSE(store->Find("PhoneType").has_value());

    inDyingChild([](HostPreferenceStore& store) {
        // A commit made before the process dies persists, although nothing is closed or destroyed.
        store.WriteText("ServerAddress", "kept");
        store.Commit();
    });
    EXPECT_EQ(newStore()->ReadText("ServerAddress", ""), "kept");
}

TEST_F(PreferenceStoreTest, AFailedCommitWritesNothingAndKeepsTheWritesPending) {
    // The trigger refuses only the key Z. A is inserted earlier in the same commit, so its absence
    // afterwards shows the whole commit was rolled back.
    db->connection().exec(
        "CREATE TRIGGER RefuseZ BEFORE INSERT ON Preferences WHEN NEW.Key = 'Z' "
        "BEGIN SELECT RAISE(ABORT, 'Z refused'); END");
    HostPreferenceStore store(db);
    store.WriteText("A", "1");  // written before Z within the transaction
    store.WriteText("Z", "2");
    const Error e = test::errorOf([&] { store.Commit(); });
    EXPECT_EQ(e.description(), "Z refused");
    EXPECT_FALSE(newStore()->Find("A").has_value()) << "nothing half-written";
    // The failed commit leaves both writes pending, so once the trigger is dropped a plain Commit
    // stores them.
    EXPECT_EQ(store.ReadText("A", ""), "1") << "still pending";

    db->connection().exec("DROP TRIGGER RefuseZ");
    store.Commit();
    EXPECT_EQ(newStore()->ReadText("Z", ""), "2");
}

TEST_F(PreferenceStoreTest, KeysListsCommittedAndPendingKeys) {
    HostPreferenceStore store(db);
    store.WriteText("B", "1");
    store.Commit();
    store.WriteText("A", "2");
    // Keys merges committed B with pending A and returns them sorted.
    EXPECT_EQ(store.Keys(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(store.Find("B")->type(), VarType::Text);
}
