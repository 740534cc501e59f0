#pragma once
// What every throwaway directory server of the tests shares (SlapdServer,
// SambaServer, Ds389Server): a temporary folder of its own, one server
// process started as a child of the test, loading through the OpenLDAP
// tools, and the same life cycle:
//
//   Start()    starts the process (nothing when it runs) and returns once it
//              answers a search of the root DSE; throws std::runtime_error
//              with the end of the server's log when it does not.
//   Stop()     SIGTERM, SIGKILL when the process outlives the stop deadline.
//   Kill()     SIGKILL, as a crash would end it.
//   Restart()  Stop() then Start(), on the same address with the same data.
//   Address()  where it listens, in the plug-in's server address form.
//   AddLdif() / ModifyLdif() / Delete()  changes as the server's loading user.
//
// A server derives from this and supplies the hooks below: its command line,
// when it answers, who loads and how. Its constructor prepares its folder and
// calls Start(). The process is ended and the folder removed when the object
// goes away; a derived class that must undo more after its process ended
// calls Stop() in its own destructor first.
//
// Create servers on the test's main thread: a server is ended when the
// thread that started it ends, so a crashed test leaves no server running.

#include "ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corv::test {

// The server process ended while it was starting, e.g. because its port was
// taken meanwhile: a caller may try again on another port.
class ServerExitedAtStart : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DirectoryServer {
public:
    virtual ~DirectoryServer();
    DirectoryServer(const DirectoryServer&) = delete;
    DirectoryServer& operator=(const DirectoryServer&) = delete;

    void Start();
    void Stop();
    void Kill();
    void Restart();
    bool IsRunning() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    virtual std::string Address() const = 0;  // "HOST:PORT", the plug-in's server address form
    virtual std::string Uri() const = 0;      // the ldap:// URI
    virtual std::string LogText() const = 0;  // the server's log since it was created

    // The server's own temporary folder: configuration, data and logs.
    const std::filesystem::path& Folder() const { return folder_; }

    // Changes through ldapadd / ldapmodify / ldapdelete as the loading user;
    // a failure throws std::runtime_error with the tool's output. ModifyLdif
    // takes changetype records, as ldapmodify does.
    void AddLdif(const std::string& ldif);
    void ModifyLdif(const std::string& ldif);
    void Delete(const std::string& dn);

protected:
    struct Deadlines {
        std::chrono::milliseconds start;  // from the process's start until it answers
        std::chrono::milliseconds stop;   // from SIGTERM until SIGKILL
    };
    // How the server process is started: argv[0] an absolute path, its
    // stdout and stderr appended to `output`.
    struct Command {
        std::vector<std::string> argv;
        std::filesystem::path output;
    };
    // Who the OpenLDAP tools connect to and bind as when loading.
    struct LoadAccess {
        std::string uri;
        std::string bindDN;
        std::string password;
        Environment environment;  // for the tools, e.g. LDAPTLS_CACERT
    };

    // Makes the temporary folder "<$TMPDIR or /tmp>/<folderPrefix>-XXXXXX".
    DirectoryServer(const std::string& folderPrefix, Deadlines deadlines);

    // Whether `uri` answers an anonymous search of the root DSE. A refusal
    // is an answer too: ldapsearch then exits with the server's result code.
    bool AnswersSearch(const std::string& uri) const;

private:
    // ---- hooks
    virtual Command LaunchCommand() = 0;  // called for every start
    // Asked while the process runs, until it says yes or the start deadline passes.
    virtual bool Answering() = 0;
    virtual LoadAccess LoadingAccess() const = 0;

    void RunLdapTool(const std::string& tool, const std::string& ldif, const std::vector<std::string>& extra);
    void Terminate(int signal);

    std::filesystem::path folder_;
    Deadlines deadlines_;
    pid_t pid_ = -1;
};

}  // namespace corv::test
