#pragma once
// The plug-in library loaded with dlopen, and the plug-in object created from
// it by class id.
//
// Where the library is looked for:
//   1. $CORVANE_PLUGIN, when set and not empty;
//   2. for a corvane run from its build folder: the library in the same build;
//   3. otherwise <folder of the corvane executable>/../lib/libCorvLdapSearch.so
//      (the installed layout).
// The library stays loaded until the process ends (RTLD_NODELETE): libraries
// that it pulls in (Qt) register exit handlers that must find their code.

#include "host/HostObjects.h"
#include "host/MessageService.h"
#include "host/PluginInterfaces.h"

#include <memory>
#include <string>

namespace corv::corvane {

// The interfaces of one MIPersonSearch object.
struct Plugin {
    std::shared_ptr<Object> object;
    std::shared_ptr<IMIPersonSearchPlugin> search;
    std::shared_ptr<IPluginConfig> config;
    std::shared_ptr<ISearchPluginMetadata> metadata;
    std::shared_ptr<IMIPersonBOHook> hooks;
};

class PluginLibrary {
public:
    // Loads the library; raises corv::Error with dlerror's text when it cannot.
    explicit PluginLibrary(std::string path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // The path chosen as described above.
    static std::string DefaultPath();

    const std::string& path() const { return path_; }
    std::string Name() const;     // "CorvLdapSearch"
    std::string Version() const;  // "1.0"

    // Creates MIPersonSearch over the host's objects; raises an error when the
    // library does not create it or it lacks one of the host interfaces.
    Plugin CreatePlugin(const std::shared_ptr<HostObjectFactory>& host) const;

    // Installs the service that the plug-in's message boxes go through inside
    // the library (null: the library's standard-error one).
    void SetMessageService(const std::shared_ptr<MessageService>& service) const;

private:
    void* symbol(const char* name) const;

    std::string path_;
    void* handle_ = nullptr;
};

}  // namespace corv::corvane
