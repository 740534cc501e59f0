// The host's person hooks and the save events of the plug-in's own person.

#include "ImportFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corv::test {
namespace {

// A person object whose only property is InternalID, the value that AfterDelete turns into a
// PersonNo condition.
std::shared_ptr<FakePersonEx> DeletedPerson(Variant internalId) {
    auto person = std::make_shared<FakePersonEx>();
    person->SetProperty("InternalID", std::move(internalId));
    return person;
}

struct AfterDeleteCase {
    const char* name;
    Variant internalId;
    std::optional<std::string> condition;  // the delete condition, or no delete at all
};

std::ostream& operator<<(std::ostream& out, const AfterDeleteCase& c) { return out << c.name; }

class HooksAfterDelete : public ::testing::TestWithParam<AfterDeleteCase> {};

// Person 1234 has two mapping rows, so one DeleteRows call with PersonNo=1234 must remove both and
// leave only 99; calls other than SqlText are the table operations, and IDs that are empty, null
// or not numeric cause none of them.
TEST_P(HooksAfterDelete, RemovesTheMappingOfANumericId) {
    const AfterDeleteCase& c = GetParam();
    ImportFixture f;
    f.host->database().AddMappingRow(1234, "jsmith");
    f.host->database().AddMappingRow(1234, "jsmith2");
    f.host->database().AddMappingRow(99, "other");

    f.plugin->IMIPersonBOHook_AfterDelete(DeletedPerson(c.internalId));

    std::vector<DataAccessCall> deletes;
    for (const auto& call : f.host->database().Calls())
        if (call.operation != "SqlText") deletes.push_back(call);
    if (!c.condition) {
        EXPECT_TRUE(deletes.empty());
        EXPECT_EQ(f.host->database().MappingRows().size(), 3u);
        return;
    }
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].operation, "DeleteRows");
    EXPECT_EQ(deletes[0].table, "LdapPersonSearch_MappingTable");
    EXPECT_EQ(deletes[0].conditions, std::vector<std::string>{*c.condition});
    // Only the 1234 cases check the rows that remain; for PersonNo=5 no row matches and all three
    // stay.
    if (*c.condition == "PersonNo=1234") {
        EXPECT_EQ(f.host->database().MappingRows(),
                  (std::vector<std::pair<std::int64_t, std::string>>{{99, "other"}}));
    }
}

// A half rounds to the even neighbour, so 1234.5 becomes 1234; numeric text such as "1234" or "-5"
// is converted like a number.
INSTANTIATE_TEST_SUITE_P(
    , HooksAfterDelete,
    ::testing::Values(AfterDeleteCase{"Number", Variant(std::int32_t{1234}), "PersonNo=1234"},
                      AfterDeleteCase{"NumericText", Variant("1234"), "PersonNo=1234"},
                      AfterDeleteCase{"NeverImported", Variant(std::int32_t{5}), "PersonNo=5"},
                      AfterDeleteCase{"HalfGoesToEven", Variant(1234.5), "PersonNo=1234"},
                      AfterDeleteCase{"Negative", Variant("-5"), "PersonNo=-5"},
                      AfterDeleteCase{"EmptyText", Variant(""), std::nullopt},
                      AfterDeleteCase{"Null", Variant::null(), std::nullopt},
                      AfterDeleteCase{"NonNumericText", Variant("12ab"), std::nullopt}),
    [](const ::testing::TestParamInfo<AfterDeleteCase>& info) { return std::string(info.param.name); });

TEST(HooksAfterDeleteErrors, ReachTheHost) {
    ImportFixture f;
    try {
        // 3000000000 is beyond the 32-bit range, so the conversion raises Overflow before any
        // database call is made.
        f.plugin->IMIPersonBOHook_AfterDelete(DeletedPerson(Variant("3000000000")));
        FAIL() << "no overflow";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), errc::Overflow);
    }
    EXPECT_TRUE(f.host->database().Calls().empty());

    // A database failure reaches the host with its description unchanged, and neither error shows
    // a message box.
    f.host->database().FailWith(Error(-2147217900, "FakeHost", "database is locked"));
    try {
        f.plugin->IMIPersonBOHook_AfterDelete(DeletedPerson(Variant(std::int32_t{1234})));
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "database is locked");
    }
    EXPECT_TRUE(f.messages->messages().empty());
}

TEST(HooksOthers, DoNothing) {
    ImportFixture f;
    f.host->database().AddMappingRow(1234, "jsmith");
    const auto bo = DeletedPerson(Variant(std::int32_t{1234}));

    // The other three hooks touch neither the database, the person object nor the messages.
    f.plugin->IMIPersonBOHook_BeforeSave(bo);
    f.plugin->IMIPersonBOHook_AfterSave(bo);
    f.plugin->IMIPersonBOHook_BeforeDelete(bo);

    EXPECT_TRUE(f.host->database().Calls().empty());
    EXPECT_EQ(f.host->database().MappingRows().size(), 1u);
    EXPECT_TRUE(bo->Log().empty());
    EXPECT_TRUE(f.messages->messages().empty());
}

// Only the latest person object's events reach the plug-in.
TEST(HooksSaveEvents, OnlyTheLatestPersonIsListenedTo) {
    ImportFixture f;
    // Queued so that the second Open is given this person with number 1002.
    const auto second = ImportFixture::NewPerson();
    second->SetNewPersonNo(Variant(std::int32_t{1002}));
    f.host->QueuePerson(second);

    f.Open({ImportFixture::Jsmith()});
    EXPECT_NE(f.person->Listener(), nullptr);
    // The second Open detaches the listener from the first person and attaches it to the new one.
    f.Open({ImportFixture::Jsmith({Text("sAMAccountName", "jdoe")})}, "jdoe");

    EXPECT_EQ(f.person->Listener(), nullptr);
    EXPECT_NE(second->Listener(), nullptr);

    // Releasing the plug-in detaches it from the person it was still listening to.
    f.plugin.reset();
    EXPECT_EQ(second->Listener(), nullptr);
}

// A vErr that cannot be indexed 0..2 raises into the host's event delivery,
// shows nothing, and leaves the outcome failed.
TEST(HooksSaveEvents, SaveFailedWithoutThreeElementsRaisesAndShowsNothing) {
    // A two-element array, an empty array and plain text each fail when indexed 0..2.
    for (const Variant& vErr : {Variant(Variant::Array{Variant(std::int32_t{1}), Variant("PersonEx")}),
                                Variant(Variant::Array{}), Variant("Save failed")}) {
        ImportFixture f;
        f.Open({ImportFixture::Jsmith()});  // a success: the outcome is now true
        PersonExEvents* events = f.person->Listener();
        ASSERT_NE(events, nullptr);

        EXPECT_THROW(events->SaveFailed(vErr), Error);
        EXPECT_TRUE(f.messages->messages().empty());

        // A save that raises no event keeps the outcome the failed event left.
        const auto next = ImportFixture::NewPerson();
        // With the save script cleared, the next save raises no event, so the false outcome left
        // by SaveFailed stands and Open reports "Could not save record."
        next->SaveScript().clear();
        f.host->QueuePerson(next);
        EXPECT_TRUE(f.Open({ImportFixture::Jsmith({Text("sAMAccountName", "jdoe")})}, "jdoe").isEmpty());
        ASSERT_EQ(f.messages->messages().size(), 1u);
        EXPECT_EQ(f.messages->messages()[0].text, "Could not save record.");
    }
}

TEST(HooksSaveEvents, SaveFailedJoinsTheElementsAsText) {
    ImportFixture f;
    f.Open({ImportFixture::Jsmith()});
    PersonExEvents* events = f.person->Listener();
    ASSERT_NE(events, nullptr);

    // Only the first three elements are joined with ", ", null becomes empty text and the fourth
    // element is ignored; the box has no icon and no caption.
    events->SaveFailed(Variant(Variant::Array{Variant(std::int32_t{5}), Variant::null(), Variant("Bad date"),
                                              Variant("ignored")}));

    ASSERT_EQ(f.messages->messages().size(), 1u);
    EXPECT_EQ(f.messages->messages()[0].text, "5, , Bad date");
    EXPECT_EQ(f.messages->messages()[0].icon, MessageIcon::None);
    EXPECT_EQ(f.messages->messages()[0].caption, std::nullopt);
}

}  // namespace
}  // namespace corv::test
