// The library's entry points, loaded with dlopen as the host loads them.

#include "FakeHost.h"

#include "CorvLdapSearch.h"
#include "directory/LDAPDirectorySearch.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace corv::test {
namespace {

class ClassFactoryTest : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails
        // here with dlerror's text rather than at the first call into the library; RTLD_LOCAL
        // keeps the library's symbols out of the global scope.
        library_ = dlopen(CORV_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        create_ = reinterpret_cast<CorvLdapSearch_CreateObjectFn>(dlsym(library_, "CorvLdapSearch_CreateObject"));
        name_ = reinterpret_cast<CorvLdapSearch_TextFn>(dlsym(library_, "CorvLdapSearch_LibraryName"));
        version_ = reinterpret_cast<CorvLdapSearch_TextFn>(dlsym(library_, "CorvLdapSearch_LibraryVersion"));
        // An ASSERT in SetUp stops the test before its body runs, so the test bodies call the
        // three pointers without checking them.
        ASSERT_TRUE(create_ && name_ && version_);
    }
    void TearDown() override {
        // Guarded because a failed dlopen leaves library_ null, and dlclose must not be given a
        // null handle.
        if (library_) dlclose(library_);
    }

    // The out-parameter starts as a non-empty object so the test can see that create_ clears it on
    // failure; every call also checks that the returned bool agrees with whether the pointer ends
    // up set.
    std::shared_ptr<Object> Create(const char* classId, const std::shared_ptr<HostObjectFactory>* host = nullptr) {
        std::shared_ptr<Object> object = std::make_shared<Object>();  // must be emptied on failure
        const bool created = create_(classId, host, &object);
        EXPECT_EQ(created, object != nullptr);
        return object;
    }

    void* library_ = nullptr;
    CorvLdapSearch_CreateObjectFn create_ = nullptr;
    CorvLdapSearch_TextFn name_ = nullptr;
    CorvLdapSearch_TextFn version_ = nullptr;
};

TEST_F(ClassFactoryTest, NameAndVersion) {
    EXPECT_STREQ(name_(), "CorvLdapSearch");
    EXPECT_STREQ(version_(), "1.0");
}

TEST_F(ClassFactoryTest, CreatesThePlugInWithTheHostFactory) {
    std::shared_ptr<HostObjectFactory> host = std::make_shared<FakeHostFactory>();
    auto plugin = Create(clsid::MIPersonSearch, &host);
    ASSERT_NE(plugin, nullptr);
    auto config = std::dynamic_pointer_cast<IPluginConfig>(plugin);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->GetMenuCaption(), "LDAP Name Importer");
    EXPECT_NE(std::dynamic_pointer_cast<IMIPersonSearchPlugin>(plugin), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<IMIPersonBOHook>(plugin), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ISearchPluginMetadata>(plugin), nullptr);
    plugin.reset();  // released while the library is still loaded
}

TEST_F(ClassFactoryTest, ThePlugInNeedsTheHostFactory) {
    std::shared_ptr<HostObjectFactory> none;
    // Both a null pointer to the factory and a pointer to an empty factory must be refused.
    EXPECT_EQ(Create(clsid::MIPersonSearch), nullptr);
    EXPECT_EQ(Create(clsid::MIPersonSearch, &none), nullptr);
}

TEST_F(ClassFactoryTest, CreatesTheDirectoryClassesWithoutAHost) {
    for (const char* id : {clsid::LDAPDirectorySearch, clsid::LDAPSearchResult, clsid::LDAPSearchResults,
                           clsid::StringCollection})
        EXPECT_NE(Create(id), nullptr) << id;
    // The cast checks the object's real type, not only that something was created.
    EXPECT_NE(std::dynamic_pointer_cast<LDAPDirectorySearch>(Create(clsid::LDAPDirectorySearch)), nullptr);
}

TEST_F(ClassFactoryTest, ClassIdsIgnoreCase) {
    EXPECT_NE(Create("D9A3C51E-6F07-4B82-9D4A-81E6C2B7F015"), nullptr);  // StringCollection
}

TEST_F(ClassFactoryTest, UnknownOrMissingClassIdCreatesNothing) {
    EXPECT_EQ(Create("00000000-0000-0000-0000-000000000000"), nullptr);
    EXPECT_EQ(Create(nullptr), nullptr);
    // A null out-parameter must make the factory return false instead of writing through it.
    EXPECT_FALSE(create_(clsid::StringCollection, nullptr, nullptr));
}

}  // namespace
}  // namespace corv::test
