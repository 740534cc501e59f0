#pragma once
// The library's entry points, looked up by the host with dlsym after dlopen.
//
//   auto create = reinterpret_cast<CorvLdapSearch_CreateObjectFn>(
//       dlsym(handle, "CorvLdapSearch_CreateObject"));
//   std::shared_ptr<corv::Object> plugin;
//   create(corv::clsid::MIPersonSearch, &hostFactory, &plugin);
//   auto search = std::dynamic_pointer_cast<corv::IMIPersonSearchPlugin>(plugin);

#include "host/ClassIds.h"
#include "host/HostObjects.h"
#include "host/MessageService.h"
#include "host/PluginInterfaces.h"

#include <memory>

extern "C" {

// "CorvLdapSearch"
const char* CorvLdapSearch_LibraryName();
// "1.0"
const char* CorvLdapSearch_LibraryVersion();

// Creates an object of one of the five classes by its class id (host/ClassIds.h).
// `host` is the host object factory the plug-in creates host objects through
// (MIPersonSearch needs it; the other classes ignore it). Returns false, and
// leaves `out` empty, for an unknown class id or a missing factory. Never throws.
bool CorvLdapSearch_CreateObject(const char* classId,
                                 const std::shared_ptr<corv::HostObjectFactory>* host,
                                 std::shared_ptr<corv::Object>* out);

// Installs the message service of the library's own message boxes; null
// restores the standard-error one. The library keeps its service apart from a
// host that links the same core code, so a host that wants its own (a shell
// program: lines on standard error, never windows) hands it over here. On load
// the library installs a service that shows windows while a QApplication exists.
void CorvLdapSearch_SetMessageService(const std::shared_ptr<corv::MessageService>* service);

using CorvLdapSearch_CreateObjectFn = bool (*)(const char*, const std::shared_ptr<corv::HostObjectFactory>*,
                                               std::shared_ptr<corv::Object>*);
using CorvLdapSearch_TextFn = const char* (*)();
using CorvLdapSearch_SetMessageServiceFn = void (*)(const std::shared_ptr<corv::MessageService>*);
}
