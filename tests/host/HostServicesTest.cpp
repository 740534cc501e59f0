/*
 * Checks objects made by ReferenceHostFactory over the fixture's database: host preferences that
 * are seeded and looked up without regard to case, standard error numbers passed through
 * unchanged, and data-access objects that see each other's writes. It also checks that
 * SearchParams reads empty until set and that its setters chain.
 */
#include "HostServices.h"
#include "ReferenceHostFactory.h"
#include "TempHost.h"

#include <gtest/gtest.h>

using namespace corv;

class HostServices : public test::HostDatabaseTest {};

TEST_F(HostServices, HostPreferencesAreSeededAndCaseInsensitive) {
    refhost::ReferenceHostFactory factory(db);
    auto app = factory.NewApplication();
    EXPECT_EQ(app->ReadHostPreference("MIPerson", "Alternate SSN Label"), "SSN Attribute");
    EXPECT_EQ(app->ReadHostPreference("miperson", "alternate ssn label"), "SSN Attribute");
    EXPECT_EQ(app->ReadHostPreference("MIPerson", "Nothing"), "");
    // An empty section and key give empty text rather than an error.
    EXPECT_EQ(app->ReadHostPreference("", ""), "");
}

TEST_F(HostServices, StandardErrorCodesMapToThemselves) {
    refhost::ReferenceHostFactory factory(db);
    auto codes = factory.NewHostErrorCodes();
    EXPECT_EQ(codes->ErrorNumber(errc::InvalidArgument), 5);
    EXPECT_EQ(codes->ErrorNumber(errc::DuplicateKey), 457);
}

TEST_F(HostServices, FactoryObjectsShareTheDatabase) {
    refhost::ReferenceHostFactory factory(db);
    // Two separate DataAccess objects from the factory see the same table, so a row inserted
    // through one is read through the other.
    factory.NewDataAccess()->ExecuteSql("INSERT INTO LdapPersonSearch_MappingTable VALUES (1, 'x')");
    EXPECT_EQ(factory.NewDataAccess()->LookupValue("LdapPersonSearch_MappingTable", "LdapId", Variant()).text(), "x");
    EXPECT_TRUE(factory.NewCodeTables());
    EXPECT_TRUE(factory.NewPersonEx());
}

TEST(SearchParams, BlankCriteriaReadEmpty) {
    refhost::SearchParams params;
    EXPECT_EQ(params.LastName(), "");
    EXPECT_TRUE(params.State().isEmpty());
    // Each setter returns the parameters, so the calls chain.
    params.SetLastName("Smith").SetState(Variant(std::int32_t{5})).SetPhoneNo("555");
    EXPECT_EQ(params.LastName(), "Smith");
    EXPECT_EQ(params.State().toInt32(), 5);
    EXPECT_EQ(params.PhoneNo(), "555");
}
