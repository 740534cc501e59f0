/*
 * Loads the plug-in shared library with dlopen and reaches its exported C functions through
 * symbol(), which looks a name up on each call and raises a Plugin error when it is missing.
 * DefaultPath picks the file and the constructor loads it. Name, Version, CreatePlugin and
 * SetMessageService each cast the address they look up to the matching function type and call it.
 * CreatePlugin asks the library for one object and takes every host interface from it by dynamic
 * cast.
 */
#include "PluginLibrary.h"

#include "CommandErrors.h"
#include "CorvLdapSearch.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace corv::corvane {
namespace {

constexpr const char* kLibraryFile = "libCorvLdapSearch.so";

[[noreturn]] void raise(const std::string& message) { throw Error(errnum::Plugin, kSource, message); }

std::string dlerrorText() {
    const char* text = ::dlerror();
    return text ? text : "unknown error";
}

}  // namespace

std::string PluginLibrary::DefaultPath() {
    // An empty CORVANE_PLUGIN is ignored, the same as an unset one.
    if (const char* chosen = std::getenv("CORVANE_PLUGIN"); chosen && *chosen) return chosen;
    std::error_code error;
    // If the link cannot be read, exeDir is empty: the build check is skipped and the install path
    // comes out relative.
    const auto exeDir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (!error && std::filesystem::equivalent(exeDir, CORVANE_BUILD_DIR, error)) return CORVANE_BUILD_PLUGIN;
    return (exeDir / CORVANE_INSTALL_LIB_FROM_BIN / kLibraryFile).lexically_normal().string();
}

PluginLibrary::PluginLibrary(std::string path) : path_(std::move(path)) {
    // RTLD_NOW resolves every symbol at load time, so missing dependencies fail here rather than
    // at a later call.
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) raise("cannot load the plug-in library: " + dlerrorText() + " (set CORVANE_PLUGIN to its path)");
}

PluginLibrary::~PluginLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* PluginLibrary::symbol(const char* name) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (!address) raise("the plug-in library '" + path_ + "' lacks " + name + ": " + dlerrorText());
    return address;
}

std::string PluginLibrary::Name() const {
    return reinterpret_cast<CorvLdapSearch_TextFn>(symbol("CorvLdapSearch_LibraryName"))();
}

std::string PluginLibrary::Version() const {
    return reinterpret_cast<CorvLdapSearch_TextFn>(symbol("CorvLdapSearch_LibraryVersion"))();
}

Plugin PluginLibrary::CreatePlugin(const std::shared_ptr<HostObjectFactory>& host) const {
    const auto create = reinterpret_cast<CorvLdapSearch_CreateObjectFn>(symbol("CorvLdapSearch_CreateObject"));
    Plugin plugin;
    // The factory gets the address of the host pointer and fills plugin.object; a false return or
    // a null object both count as failure.
    if (!create(clsid::MIPersonSearch, &host, &plugin.object) || !plugin.object)
        raise("the plug-in library '" + path_ + "' did not create MIPersonSearch");
    plugin.search = std::dynamic_pointer_cast<IMIPersonSearchPlugin>(plugin.object);
    plugin.config = std::dynamic_pointer_cast<IPluginConfig>(plugin.object);
    plugin.metadata = std::dynamic_pointer_cast<ISearchPluginMetadata>(plugin.object);
    plugin.hooks = std::dynamic_pointer_cast<IMIPersonBOHook>(plugin.object);
    if (!plugin.search || !plugin.config || !plugin.metadata || !plugin.hooks)
        raise("the plug-in object of '" + path_ + "' lacks a host interface");
    return plugin;
}

void PluginLibrary::SetMessageService(const std::shared_ptr<MessageService>& service) const {
    reinterpret_cast<CorvLdapSearch_SetMessageServiceFn>(symbol("CorvLdapSearch_SetMessageService"))(&service);
}

}  // namespace corv::corvane
