/*
 * Checks how the collection is reached by position and by key. Positions are 1-based and follow
 * insertion order, keys match without regard to case, and each misuse raises its own error number,
 * read through errorNumberOf.
 */
#include "ErrorNumber.h"
#include "host/Error.h"
#include "host/OrderedCollection.h"

#include <gtest/gtest.h>


using corv::OrderedCollection;
using corv::Variant;

using corv::test::errorNumberOf;

TEST(OrderedCollection, PositionsFollowInsertionOrder) {
    OrderedCollection c;
    c.Add(Variant("a"));
    c.Add(Variant("b"), "B");
    c.Add(Variant("c"));
    ASSERT_EQ(c.Count(), 3);
    EXPECT_EQ(c.Item(1).text(), "a");
    EXPECT_EQ(c.Item(3).text(), "c");
    // Removing position 1 shifts the rest down, so "b" is now first.
    c.Remove(1);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Item(1).text(), "b");
    EXPECT_EQ(c.Item("b").text(), "b");
}

TEST(OrderedCollection, KeysIgnoreCase) {
    OrderedCollection c;
    c.Add(Variant("value"), "telephoneNumber");
    EXPECT_TRUE(c.Contains("TELEPHONENUMBER"));
    EXPECT_EQ(c.Item("telephonenumber").text(), "value");
    EXPECT_FALSE(c.Contains("telephone"));
}

TEST(OrderedCollection, ThreeErrors) {
    OrderedCollection c;
    c.Add(Variant("x"), "sn");
    // A key that differs only in case is a duplicate, and the failed Add leaves Count at 1.
    EXPECT_EQ(errorNumberOf([&] { c.Add(Variant("y"), "SN"); }), corv::errc::DuplicateKey);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(errorNumberOf([&] { (void)c.Item("mail"); }), corv::errc::InvalidArgument);
    // 0 is out of range because positions start at 1.
    EXPECT_EQ(errorNumberOf([&] { (void)c.Item(0); }), corv::errc::SubscriptOutOfRange);
    EXPECT_EQ(errorNumberOf([&] { (void)c.Item(2); }), corv::errc::SubscriptOutOfRange);
    EXPECT_EQ(errorNumberOf([&] { c.Remove(2); }), corv::errc::SubscriptOutOfRange);
}
