// Ranged values: an attribute with more values than the server sends at once
// ("member;range=0-1499") is completed with further range requests, here
// answered by a scripted entry the way Active Directory answers them.

#include "directory/openldap/Failures.h"
#include "directory/openldap/RangedValues.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace corv;
using namespace corv::openldap;

namespace {

struct ParseCase {
    const char* name;
    const char* description;
    std::optional<ValueRange> range;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class RangeOption : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RangeOption, IsReadFromTheDescription) {
    const auto parsed = ParseRange(GetParam().description);
    const auto& expected = GetParam().range;
    ASSERT_EQ(parsed.has_value(), expected.has_value());
    // When both are empty, the description was correctly left unparsed and there is nothing else
    // to compare.
    if (!expected) return;
    EXPECT_EQ(parsed->description, expected->description);
    EXPECT_EQ(parsed->first, expected->first);
    EXPECT_EQ(parsed->end, expected->end);
}

// Each case names a description and what ParseRange makes of it. The range option is removed and
// any other options keep their order. The option name matches in any case, and an end of * means
// no end. Anything malformed, backwards or only similar gives no range.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, RangeOption,
    ::testing::Values(ParseCase{"FirstRange", "member;range=0-1499", ValueRange{"member", 0, 1499}},
                      ParseCase{"LastRange", "member;range=1500-*", ValueRange{"member", 1500, std::nullopt}},
                      ParseCase{"AnyCase", "Member;RANGE=3000-4499", ValueRange{"Member", 3000, 4499}},
                      ParseCase{"OtherOptionsKept", "member;binary;range=0-9;x-a", ValueRange{"member;binary;x-a", 0, 9}},
                      ParseCase{"NoOption", "member", std::nullopt},
                      ParseCase{"OtherOption", "member;lang-en", std::nullopt},
                      ParseCase{"NoEnd", "member;range=5", std::nullopt},
                      ParseCase{"EmptyEnd", "member;range=0-", std::nullopt},
                      ParseCase{"Letters", "member;range=a-9", std::nullopt},
                      ParseCase{"Backwards", "member;range=10-5", std::nullopt},
                      ParseCase{"SimilarOptionName", "member;ranges=0-5", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry that answers range requests from a script: request -> answer.
struct ScriptedEntry {
    // Keyed by the exact description the reader is asked for.
    std::map<std::string, std::optional<RangeAnswer>> answers;
    std::vector<std::string> requests;

    // The lambda captures this, so the entry must outlive the reader. A description with no script
    // entry is answered with nothing.
    RangeReader Reader() {
        return [this](const std::string& description) -> std::optional<RangeAnswer> {
            requests.push_back(description);
            auto answer = answers.find(description);
            return answer == answers.end() ? std::nullopt : answer->second;
        };
    }
};

// Both ends are included: Numbered("m", 0, 1499) gives m0 to m1499, which is 1500 values.
std::vector<std::string> Numbered(const std::string& prefix, int from, int to) {
    std::vector<std::string> values;
    for (int n = from; n <= to; ++n) values.push_back(prefix + std::to_string(n));
    return values;
}

constexpr const char* kEntry = "CN=Big Group,CN=Users,DC=corp,DC=example,DC=com";

TEST(RangedValues, AreReadUntilARangeEndsInAStar) {
    ScriptedEntry entry;
    // Starting from 0-1499, the next request is 1500-*. Its answer ends at 2999, so 3000-*
    // follows, and that answer's * end stops the reading at 3200 values.
    entry.answers["member;range=1500-*"] = RangeAnswer{"member;range=1500-2999", Numbered("m", 1500, 2999)};
    entry.answers["member;range=3000-*"] = RangeAnswer{"member;range=3000-*", Numbered("m", 3000, 3199)};
    std::vector<std::string> values = Numbered("m", 0, 1499);

    // values already holds the first range, and the call extends it in place.
    ReadRemainingValues(*ParseRange("member;range=0-1499"), values, entry.Reader(), kEntry);

    EXPECT_EQ(values, Numbered("m", 0, 3199));
    EXPECT_EQ(entry.requests, (std::vector<std::string>{"member;range=1500-*", "member;range=3000-*"}));
}

TEST(RangedValues, OtherOptionsAndTheServersSpellingAreKept) {
    ScriptedEntry entry;
    // The request puts other options before the range option. The answer is accepted although the
    // server changes case and order.
    entry.answers["member;binary;range=2-*"] = RangeAnswer{"MEMBER;Range=2-*;BINARY", {"c"}};
    std::vector<std::string> values{"a", "b"};

    ReadRemainingValues(*ParseRange("member;range=0-1;binary"), values, entry.Reader(), kEntry);

    EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(RangedValues, ARangeEndingInAStarAsksForNothing) {
    ScriptedEntry entry;
    std::vector<std::string> values{"a"};
    // An end of * means the values are complete, so the reader is never called.
    ReadRemainingValues(*ParseRange("member;range=0-*"), values, entry.Reader(), kEntry);
    EXPECT_EQ(values, std::vector<std::string>{"a"});
    EXPECT_TRUE(entry.requests.empty());
}

// A range that ends at the last position there is cannot be followed by
// another: the next start would wrap around to 0 and ask again for ever.
TEST(RangedValues, ARangeEndingAtTheLastPositionFailsWithoutAskingAgain) {
    ScriptedEntry entry;
    // 18446744073709551615 is the largest 64-bit unsigned value, so adding one for the next start
    // would give 0.
    entry.answers["member;range=0-*"] = RangeAnswer{"member;range=0-18446744073709551615", {"a"}};
    std::vector<std::string> values{"a"};
    try {
        ReadRemainingValues(*ParseRange("member;range=0-18446744073709551615"), values, entry.Reader(), kEntry);
        FAIL() << "no failure";
    } catch (const Error& e) {
        // The description counts the values already held, here 1, and names the attribute, member,
        // and the entry.
        EXPECT_EQ(e.number(), openldap_failure::Other);
        EXPECT_EQ(e.description(), std::string("Reading the values of member of ") + kEntry +
                                       " failed after 1 values: the range ends at 18446744073709551615, the last "
                                       "position there is, yet more values were said to follow");
    }
    // The check happens before any request, so the scripted answer is never used.
    EXPECT_TRUE(entry.requests.empty());
}

// Values that do not go on from where the last range ended would be an
// incomplete attribute reported as complete: the search fails instead.
struct BrokenCase {
    const char* name;
    std::optional<RangeAnswer> answer;  // to "member;range=3-*"
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenRange : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenRange, FailsNamingTheEntry) {
    ScriptedEntry entry;
    // A missing optional is stored as well, so the request is found and answered with nothing.
    entry.answers["member;range=3-*"] = GetParam().answer;
    std::vector<std::string> values{"a", "b", "c"};
    try {
        ReadRemainingValues(*ParseRange("member;range=0-2"), values, entry.Reader(), kEntry);
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), openldap_failure::Other);
        EXPECT_EQ(e.source(), openldap_failure::kSource);
        // rfind from position 0 only tests for a prefix, since the rest of the text differs from
        // case to case.
        EXPECT_EQ(e.description().rfind(std::string("Reading the values of member of ") + kEntry +
                                            " failed after 3 values: ",
                                        0),
                  0u)
            << e.description();
    }
    // Each broken answer fails on the first further request, and nothing is asked again.
    EXPECT_EQ(entry.requests, std::vector<std::string>{"member;range=3-*"});
}

// An empty answer, an answer without a range, one starting at 4 instead of 3 and one for another
// attribute are each taken as broken.
INSTANTIATE_TEST_SUITE_P(
    Answers, BrokenRange,
    ::testing::Values(BrokenCase{"NoValuesLeft", std::nullopt},
                      BrokenCase{"NoRange", RangeAnswer{"member", {"d"}}},
                      BrokenCase{"AnotherStart", RangeAnswer{"member;range=4-*", {"e"}}},
                      BrokenCase{"AnotherAttribute", RangeAnswer{"manager;range=3-*", {"d"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
