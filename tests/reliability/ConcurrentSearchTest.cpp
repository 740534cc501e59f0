// Hosts that run several plug-in objects on threads of their own: five
// searches at once, each object with its own host objects and database
// connection on one shared file, all give what one search alone gives.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

using namespace corv;
using namespace corv::test;

TEST(ConcurrentSearches, FiveThreadsEachWithItsOwnPluginObjectGetTheSingleSearchResult) {
    const auto server = StartDirectory();
    PluginHost host(*server);
    ScopedRecordingMessages messages;
    // Two of the matching entries imported before: every search must leave them out.
    for (const char* id : {"big12", "big1250"}) ASSERT_FALSE(host.plugin().OpenRecord(Variant(id)).isEmpty());
    // big-sn-12, big-sn-120..129, big-sn-1200..1299: two pages.
    const std::string lastName = "big-sn-12*";
    const auto alone = host.plugin().FindRecords(LastName(lastName));
    ASSERT_NE(alone, nullptr) << Describe(messages->messages());
    ASSERT_EQ(ResultIds(*alone).size(), 109u);
    const std::string expected = Xml(*alone);

    constexpr std::size_t kThreads = 5;
    std::array<std::shared_ptr<MIPersonSearch>, kThreads> plugins;
    for (auto& plugin : plugins) plugin = host.NewPlugin();
    std::array<std::string, kThreads> found;
    {
        std::array<std::jthread, kThreads> threads;
        for (std::size_t i = 0; i < kThreads; ++i) {
            threads[i] = std::jthread([&, i] {
                const auto document = plugins[i]->FindRecords(LastName(lastName));
                found[i] = document ? Xml(*document) : "(no document)";
            });
        }
    }

    for (std::size_t i = 0; i < kThreads; ++i) EXPECT_EQ(found[i], expected) << "thread " << i;
    EXPECT_TRUE(messages->messages().empty()) << Describe(messages->messages());
}
