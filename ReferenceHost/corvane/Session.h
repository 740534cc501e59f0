#pragma once
// What one corvane run shares between its commands: the global options and
// the host's objects, each made on first use.
//
//   session.Database()     the host database at --db (must exist)
//   session.Factory()      the host object factory over it
//   session.Preferences()  the preference store over it
//   session.LoadPlugin()   the plug-in library, MIPersonSearch created by
//                          class id and configured with Preferences()
//   session.out / err / in the streams commands use

#include "PluginLibrary.h"

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

namespace corv::refhost {
class HostDatabase;
class HostPreferenceStore;
class ReferenceHostFactory;
}  // namespace corv::refhost

namespace corv::corvane {

class Session {
public:
    Session(std::ostream& out, std::ostream& err, std::istream& in);
    ~Session();

    // Global option --db (default $CORVANE_DB, else corvane.db).
    std::string dbPath = "corvane.db";

    // Exit status of a command that ran to its end without an error; a command
    // sets 1 when its answer is "nothing" (no result list, no person).
    int exitStatus = 0;

    // Opens the existing database; a missing one is a UsageError naming `init`.
    const std::shared_ptr<refhost::HostDatabase>& Database();
    const std::shared_ptr<refhost::ReferenceHostFactory>& Factory();
    const std::shared_ptr<refhost::HostPreferenceStore>& Preferences();
    const PluginLibrary& Library();
    const Plugin& LoadPlugin();

    std::ostream& out;
    std::ostream& err;
    std::istream& in;

private:
    // Destroyed bottom-up: the plug-in object before the host objects, the library last.
    std::unique_ptr<PluginLibrary> library_;
    std::shared_ptr<refhost::HostDatabase> database_;
    std::shared_ptr<refhost::ReferenceHostFactory> factory_;
    std::shared_ptr<refhost::HostPreferenceStore> preferences_;
    std::unique_ptr<Plugin> plugin_;
};

}  // namespace corv::corvane
