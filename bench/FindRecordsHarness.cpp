// bench_find_records: one person search through the plug-in library, loaded
// the way a host loads it (dlopen + CorvLdapSearch_CreateObject), over a
// reference-host database. Used by bench/search_vs_ldapsearch.
//
//   bench_find_records prepare --db host.db --server 127.0.0.1:PORT --base DN
//                              --bind-dn DN --bind-password-file FILE
//       creates the host database and stores the plug-in's settings in it
//   bench_find_records search --db host.db --last-name '*' [--xml out.xml]
//       configures the plug-in from the database, calls FindRecords once and
//       prints "results=<Result elements> findrecords_seconds=<time of the call>
//       document_bytes=<bytes pugixml holds for the returned document>"

#include "CorvLdapSearch.h"
#include "HostDatabase.h"
#include "HostPreferenceStore.h"
#include "HostServices.h"
#include "ReferenceHostFactory.h"
#include "host/Error.h"

#include <CLI/CLI.hpp>
#include <dlfcn.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using namespace corv;

// The attribute settings for a directory written by tools/gen-directory.
constexpr std::pair<const char*, const char*> kAttributeSettings[] = {
    {"UniqueIdAttr", "sAMAccountName"},
    {"FirstNameAttr", "givenName"},
    {"LastNameAttr", "sn"},
    {"PhoneAttr", "telephoneNumber"},
    {"Phone2Attr", "facsimileTelephoneNumber"},
    {"Phone3Attr", "mobile"},
    {"EmailAttr", "mail"},
    {"AddressAttr", "streetAddress"},
    {"CityAttr", "l"},
    {"StateAttr", "st"},
    {"PostalCodeAttr", "postalCode"},
    {"MNUAttr", "employeeID"},
};

// The bytes pugixml has allocated and not yet freed, counted through its
// allocation hooks. The plug-in links the same shared pugixml, so its
// documents are counted too. The hooks are plain functions, hence a counter
// at namespace scope; the harness is single-threaded.
std::size_t pugixmlLiveBytes = 0;

// Each block carries its size in front, at the alignment malloc gives.
constexpr std::size_t kSizeHeader = alignof(std::max_align_t);

void* CountingAllocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kSizeHeader));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    pugixmlLiveBytes += size;
    return block + kSizeHeader;
}

void CountingDeallocate(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kSizeHeader;
    pugixmlLiveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

struct Connection {
    std::string server, base, bindDN, bindPasswordFile;
};

// The whole file is the password, so it never stands in an argument list.
std::string ReadPassword(const std::string& path) {
    if (path.empty()) return {};
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the password file " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Prepare(const std::string& dbPath, const Connection& connection) {
    auto database = refhost::HostDatabase::Create(dbPath);
    refhost::HostPreferenceStore prefs(database);
    prefs.WriteText("ServerAddress", connection.server);
    prefs.WriteText("BaseDN", connection.base);
    prefs.WriteText("BindUsername", connection.bindDN);
    prefs.WriteText("BindPassword", ReadPassword(connection.bindPasswordFile));
    for (const auto& [key, attribute] : kAttributeSettings) prefs.WriteText(key, attribute);
    prefs.WriteFlag("IsConfigured", true);
    prefs.Commit();
}

// The library stays loaded for the life of the process, as in a host.
std::shared_ptr<Object> CreatePlugin(const std::string& libraryPath,
                                     const std::shared_ptr<HostObjectFactory>& host) {
    void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) throw std::runtime_error(std::string("cannot load the plug-in: ") + ::dlerror());
    auto create = reinterpret_cast<CorvLdapSearch_CreateObjectFn>(::dlsym(library, "CorvLdapSearch_CreateObject"));
    if (!create) throw std::runtime_error("the plug-in lacks CorvLdapSearch_CreateObject");
    std::shared_ptr<Object> plugin;
    if (!create(clsid::MIPersonSearch, &host, &plugin))
        throw std::runtime_error("the plug-in did not create MIPersonSearch");
    return plugin;
}

int Search(const std::string& dbPath, const std::string& libraryPath, const std::string& lastName,
           const std::string& xmlPath) {
    // Before any document exists: a block must be freed by the hooks that made it.
    pugi::set_memory_management_functions(CountingAllocate, CountingDeallocate);
    auto database = refhost::HostDatabase::Open(dbPath);
    auto host = std::make_shared<refhost::ReferenceHostFactory>(database);
    std::shared_ptr<Object> plugin = CreatePlugin(libraryPath, host);
    auto config = std::dynamic_pointer_cast<IPluginConfig>(plugin);
    auto search = std::dynamic_pointer_cast<IMIPersonSearchPlugin>(plugin);
    if (!config || !search) throw std::runtime_error("the plug-in object lacks a host interface");
    config->Configure(host->NewPreferenceStore());

    auto params = std::make_shared<refhost::SearchParams>();
    params->SetLastName(lastName);

    const std::size_t bytesBefore = pugixmlLiveBytes;
    const auto start = std::chrono::steady_clock::now();
    const std::shared_ptr<pugi::xml_document> document = search->FindRecords(params);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    if (!document) {
        std::cerr << "FindRecords returned no document\n";
        return 1;
    }
    const std::size_t documentBytes = pugixmlLiveBytes - bytesBefore;
    std::size_t results = 0;
    for (pugi::xml_node node = document->document_element().first_child(); node; node = node.next_sibling())
        ++results;
    if (!xmlPath.empty() && !document->save_file(xmlPath.c_str(), "", pugi::format_raw))
        throw std::runtime_error("cannot write " + xmlPath);
    std::printf("results=%zu findrecords_seconds=%.6f document_bytes=%zu\n", results, elapsed.count(),
                documentBytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"One person search through the plug-in library, timed"};
    app.require_subcommand(1);
    std::string dbPath;
    Connection connection;
    std::string libraryPath = CORV_PLUGIN_LIBRARY;
    std::string lastName = "*";
    std::string xmlPath;

    CLI::App* prepare = app.add_subcommand("prepare", "create the host database with the plug-in's settings");
    prepare->add_option("--db", dbPath, "host database to create")->required();
    prepare->add_option("--server", connection.server, "directory server, host:port")->required();
    prepare->add_option("--base", connection.base, "base DN")->required();
    prepare->add_option("--bind-dn", connection.bindDN, "bind user");
    prepare->add_option("--bind-password-file", connection.bindPasswordFile, "file holding its password");

    CLI::App* search = app.add_subcommand("search", "call FindRecords once and time it");
    search->add_option("--db", dbPath, "host database")->required();
    search->add_option("--plugin", libraryPath, "plug-in library")->capture_default_str();
    search->add_option("--last-name", lastName, "last-name criterion")->capture_default_str();
    search->add_option("--xml", xmlPath, "also write the result document here");

    CLI11_PARSE(app, argc, argv);
    try {
        if (prepare->parsed()) {
            Prepare(dbPath, connection);
            return 0;
        }
        return Search(dbPath, libraryPath, lastName, xmlPath);
    } catch (const corv::Error& error) {
        std::cerr << "bench_find_records: " << error.description() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "bench_find_records: " << error.what() << "\n";
    }
    return 1;
}
