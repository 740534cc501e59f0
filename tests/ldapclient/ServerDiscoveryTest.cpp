// The DNS form of a server address ("ldap:///"): the domain it stands for,
// and the order in which the servers of SRV records are tried (RFC 2782).
// Lookups against a real DNS server are in the Samba tests.

#include "directory/dns/SrvRecords.h"
#include "directory/openldap/DnsDiscovery.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace corv::test {
namespace {

using dns::SrvRecord;
using openldap::DnsDomainOf;
using openldap::IsDnsForm;

TEST(DnsFormTest, OnlyAnLdapOrLdapsUriWithoutHostIsTheDnsForm) {
    for (const char* address : {"ldap:///", "ldaps:///", "LDAP:///dc=corp,dc=test", "ldap:///?one"})
        EXPECT_TRUE(IsDnsForm(address)) << address;
    for (const char* address : {"ldap://dc1/", "ldap://dc1.corp.test", "dc1:389", "ldapi:///", "", "ldap://"})
        EXPECT_FALSE(IsDnsForm(address)) << address;
}

struct DomainCase {
    std::string address;
    std::string baseDN;
    std::string domain;  // empty: the address is refused, with `refusal` in the message
    std::string refusal;
};

void PrintTo(const DomainCase& c, std::ostream* out) { *out << c.address << " with Base DN " << c.baseDN; }

class DnsDomainTest : public ::testing::TestWithParam<DomainCase> {};

TEST_P(DnsDomainTest, ComesFromTheAddressOrElseTheBaseDN) {
    const DomainCase& c = GetParam();
    if (!c.domain.empty()) {
        EXPECT_EQ(DnsDomainOf(c.address, c.baseDN), c.domain);
        return;
    }
    try {
        std::string domain = DnsDomainOf(c.address, c.baseDN);
        FAIL() << "refusal expected, got the domain " << domain;
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), openldap_failure::NoServerFromDns);
        EXPECT_NE(e.description().find(c.refusal), std::string::npos) << e.description();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DnsDomainTest,
    ::testing::Values(
        DomainCase{"ldap:///dc=corp,dc=example,dc=com", "o=ignored", "corp.example.com", ""},
        DomainCase{"ldap:///dc%3Dcorp%2Cdc%3Dexample%2cdc%3Dcom", "", "corp.example.com", ""},
        DomainCase{"LDAPS:///OU=People,DC=corp,DC=test", "", "corp.test", ""},
        DomainCase{"ldap:///", "OU=People,DC=corp,DC=example,DC=com", "corp.example.com", ""},
        DomainCase{"ldap:///?sub", "DC=corp,DC=test", "corp.test", ""},
        // Only the trailing run of DC= components counts.
        DomainCase{"ldap:///", "DC=corp,OU=x,DC=test", "test", ""},
        DomainCase{"ldap:///o=corp", "DC=corp,DC=test", "",
                   "its DN \"o=corp\" has no DC= components that name the domain"},
        DomainCase{"ldap:///", "O=Corp", "", "names no domain, and the Base DN \"O=Corp\" has no DC= components"},
        DomainCase{"ldap:///dc=corp%2", "", "", "\"%\" must be followed by two hexadecimal digits"},
        DomainCase{"ldap:///", "not a DN", "", "\"not a DN\" is not a valid DN"}));

// RFC 2782 ordering, checked over many draws from a seeded generator. The
// bounds lie many standard deviations from the expected shares, so they hold
// for any seed; the seed is printed to repeat a run.
class SrvOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        seed_ = std::random_device{}();
        random_.seed(seed_);
        RecordProperty("seed", std::to_string(seed_));
        std::cout << "SrvOrderTest seed " << seed_ << "\n";
    }

    // How often each target came first in `draws` orderings.
    std::map<std::string, int> FirstCounts(const std::vector<SrvRecord>& records, int draws) {
        std::map<std::string, int> first;
        for (int i = 0; i < draws; ++i) ++first[dns::OrderForUse(records, random_).front().target];
        return first;
    }

    std::uint64_t seed_ = 0;
    std::mt19937_64 random_;
};

constexpr int kDraws = 2000;

TEST_F(SrvOrderTest, LowerPriorityAlwaysComesFirstAndNothingIsLost) {
    const std::vector<SrvRecord> records = {
        {10, 100, 389, "backup"}, {0, 5, 389, "a"}, {0, 50, 389, "b"}, {5, 0, 389, "middle"}, {0, 0, 389, "c"}};
    for (int i = 0; i < 200; ++i) {
        std::vector<SrvRecord> ordered = dns::OrderForUse(records, random_);
        ASSERT_EQ(ordered.size(), records.size()) << "seed " << seed_;
        EXPECT_TRUE(std::is_permutation(ordered.begin(), ordered.end(), records.begin())) << "seed " << seed_;
        EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end(),
                                   [](const SrvRecord& x, const SrvRecord& y) { return x.priority < y.priority; }))
            << "seed " << seed_;
        EXPECT_EQ(ordered[3].target, "middle");
        EXPECT_EQ(ordered[4].target, "backup");
    }
}

TEST_F(SrvOrderTest, EqualWeightsTakeTurnsFirst) {
    // What a fresh process gets matters: every ordering draws anew.
    auto first = FirstCounts({{0, 100, 389, "dc1"}, {0, 100, 389, "dc2"}}, kDraws);
    EXPECT_GT(first["dc1"], kDraws * 40 / 100) << "seed " << seed_;
    EXPECT_GT(first["dc2"], kDraws * 40 / 100) << "seed " << seed_;
    first = FirstCounts({{0, 0, 389, "dc1"}, {0, 0, 389, "dc2"}}, kDraws);
    EXPECT_GT(first["dc1"], kDraws * 40 / 100) << "seed " << seed_;
    EXPECT_GT(first["dc2"], kDraws * 40 / 100) << "seed " << seed_;
}

TEST_F(SrvOrderTest, WeightSetsTheShareOfFirstPlaces) {
    // Shares 90:10, and weight 0 against 100 (first only about once in 101).
    auto first = FirstCounts({{0, 90, 389, "heavy"}, {0, 10, 389, "light"}}, kDraws);
    EXPECT_GT(first["heavy"], kDraws * 84 / 100) << "seed " << seed_;
    EXPECT_LT(first["heavy"], kDraws * 96 / 100) << "seed " << seed_;
    first = FirstCounts({{0, 0, 389, "zero"}, {0, 100, 389, "weighted"}}, kDraws);
    EXPECT_LT(first["zero"], kDraws * 4 / 100) << "seed " << seed_;
}

}  // namespace
}  // namespace corv::test
