#include "Ds389Fixture.h"

#include "ChildProcess.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corv::test {
namespace fs = std::filesystem;
namespace {

constexpr const char* kInstanceName = "corv";
constexpr const char* kServerUser = "dirsrv";  // the user ns-slapd changes to, as packaged
constexpr const char* kPackagedDefaults = "/usr/share/dirsrv/inf/defaults.inf";
constexpr const char* kPackagedConfig = "/etc/dirsrv";  // schema/ and config/, copied into the prefix
constexpr const char* kDscreate = "/usr/sbin/dscreate";
constexpr const char* kNsSlapd = "/usr/sbin/ns-slapd";
constexpr const char* kLoopback = "lo";
// dscreate wants a free secure port as well, although TLS stays off.
constexpr int kSecurePort = 636;
constexpr auto kStartDeadline = std::chrono::seconds(60);
constexpr auto kStopDeadline = std::chrono::seconds(20);

// Folders of the packaged defaults that belong to one machine. Each path
// under them is moved into the prefix; program and schema folders under /usr
// stay where the package put them.
constexpr std::array<const char*, 5> kMachineFolders = {"/etc/", "/var/", "/run/", "/tmp", "/dev/shm/"};

std::string Trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

bool IsMachinePath(const std::string& value) {
    for (const char* folder : kMachineFolders)
        if (value.rfind(folder, 0) == 0) return true;
    return false;
}

// The folder that must exist before dscreate runs for one prefixed path:
// the parent of its first templated part ("…/dirsrv/slapd-{instance_name}"
// needs ".../dirsrv"), or the path itself when it names a plain folder.
// dscreate creates missing parents as root with mode 0770, which the
// dirsrv user then cannot enter.
fs::path FolderToCreate(const std::string& path) {
    auto brace = path.find('{');
    if (brace == std::string::npos) return path;
    return fs::path(path.substr(0, brace)).parent_path();
}

// Refuses to bind a fixed port on the machine's shared network, then brings
// the private namespace's loopback up (a new namespace starts with it down).
void PrepareLoopback() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) throw std::runtime_error("getifaddrs failed: " + std::string(std::strerror(errno)));
    std::set<std::string> others;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (std::string(entry->ifa_name) != kLoopback) others.insert(entry->ifa_name);
    freeifaddrs(list);
    if (!others.empty())
        throw std::runtime_error("the 389 Directory Server tests listen on a fixed port and must run in a private "
                                 "network namespace, as their ctest entry runs them "
                                 "(unshare --net --pid --fork --kill-child --mount-proc); found interface " +
                                 *others.begin());

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    ifreq request{};
    std::strncpy(request.ifr_name, kLoopback, IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up && !(request.ifr_flags & IFF_UP)) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    int error = errno;
    close(fd);
    if (!up) throw std::runtime_error("cannot bring the loopback up: " + std::string(std::strerror(error)));
}

void ChangeOwner(const fs::path& root, uid_t user, gid_t group) {
    if (chown(root.c_str(), user, group) != 0) throw std::runtime_error("chown failed for " + root.string());
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (lchown(entry.path().c_str(), user, group) != 0)
            throw std::runtime_error("chown failed for " + entry.path().string());
}

// Inserts `line` after the first line of dse.ldif that starts with `after`.
void InsertAfter(std::string& ldif, const std::string& after, const std::string& line) {
    auto at = ldif.find("\n" + after);
    if (at == std::string::npos) throw std::runtime_error("dse.ldif has no line " + after);
    ldif.insert(ldif.find('\n', at + 1) + 1, line + "\n");
}

// Whether something accepts connections on 127.0.0.1:port. In the private
// network namespace that can only be our server.
bool Listening(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Runs dscreate to its end. It starts ns-slapd as a daemon once while it
// configures the instance, stops it and waits until that process is gone. In
// the private process namespace the daemon's parent is this process, the
// namespace's init, which must reap it: a zombie still counts as running, and
// dscreate would wait for its own timeout. So every child that ends meanwhile
// is reaped (create the server before starting other children).
void RunReapingOrphans(const std::vector<std::string>& argv, const fs::path& output, const Environment& environment) {
    fs::remove(output);
    pid_t pid = Spawn(argv, output, environment);
    int status = 0;
    for (;;) {
        pid_t ended = waitpid(-1, &status, 0);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed for " + argv.front());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv.front() + " failed:\n" + Tail(ReadFile(output)));
}

}  // namespace

Ds389Server::Ds389Server() : DirectoryServer("corv-ds389", {kStartDeadline, kStopDeadline}) {
    PrepareLoopback();
    WriteDefaults();
    CreateInstance();
    AdjustConfiguration();
    Start();
    LoadInitialEntries();
}

fs::path Ds389Server::ConfigFolder() const {
    return Folder() / "etc" / "dirsrv" / (std::string("slapd-") + kInstanceName);
}

fs::path Ds389Server::LogFolder() const {
    return Folder() / "var" / "log" / "dirsrv" / (std::string("slapd-") + kInstanceName);
}

// dscreate reads its paths from PREFIX/share/dirsrv/inf/defaults.inf: the
// packaged file with every machine path moved under the prefix and without
// systemd (no unit, no tmpfiles entry).
void Ds389Server::WriteDefaults() const {
    std::istringstream packaged(ReadFile(kPackagedDefaults));
    if (packaged.str().empty()) throw std::runtime_error(std::string("cannot read ") + kPackagedDefaults);
    std::ostringstream defaults;
    std::string line;
    while (std::getline(packaged, line)) {
        auto equals = line.find('=');
        if (line.empty() || line[0] == ';' || line[0] == '#' || equals == std::string::npos) {
            defaults << line << "\n";
            continue;
        }
        std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        if (key == "with_systemd") {
            value = "0";
        } else if (IsMachinePath(value)) {
            value = Folder().string() + value;
            fs::create_directories(FolderToCreate(value));
        }
        defaults << key << " = " << value << "\n";
    }
    fs::create_directories(Folder() / "share" / "dirsrv" / "inf");
    WriteFile(Folder() / "share" / "dirsrv" / "inf" / "defaults.inf", defaults.str());
    for (const char* part : {"schema", "config"})
        fs::copy(fs::path(kPackagedConfig) / part, Folder() / "etc" / "dirsrv" / part, fs::copy_options::recursive);

    passwd* user = getpwnam(kServerUser);
    if (!user) throw std::runtime_error(std::string("no user ") + kServerUser + ": is 389-ds-base installed?");
    ChangeOwner(Folder(), user->pw_uid, user->pw_gid);
}

void Ds389Server::CreateInstance() const {
    // dscreate starts the server once to configure it, then stops it.
    std::ostringstream inf;
    inf << "[general]\n"
        << "config_version = 2\n"
        << "full_machine_name = localhost\n"
        << "strict_host_checking = False\n"
        << "systemd = False\n"
        << "selinux = False\n"
        << "start = False\n"
        << "\n[slapd]\n"
        << "instance_name = " << kInstanceName << "\n"
        << "port = " << Port() << "\n"
        << "secure_port = " << kSecurePort << "\n"
        << "root_password = " << RootPassword() << "\n"
        << "self_sign_cert = False\n"
        << "\n[backend-userroot]\n"
        << "suffix = " << BaseDN() << "\n"
        << "create_suffix_entry = True\n";
    fs::path file = Folder() / "instance.inf";
    WriteFile(file, inf.str());
    RunReapingOrphans({kDscreate, "from-file", file.string()}, Folder() / "dscreate.log", {{"PREFIX", Folder().string()}});
}

void Ds389Server::AdjustConfiguration() const {
    fs::path dse = ConfigFolder() / "dse.ldif";
    std::string ldif = ReadFile(dse);
    // Only the loopback, and a log that tests can read as soon as a search ends.
    InsertAfter(ldif, "nsslapd-port:", "nsslapd-listenhost: 127.0.0.1");
    InsertAfter(ldif, "nsslapd-port:", "nsslapd-accesslog-logbuffering: off");
    auto durable = ldif.find("nsslapd-db-durable-transaction: on");
    if (durable != std::string::npos) ldif.replace(durable, 34, "nsslapd-db-durable-transaction: off");
    WriteFile(dse, ldif);  // WriteFile keeps the file's owner (dirsrv)
}

// dscreate made the base entry with 389-ds's default ACI (anyone may read
// its dc, description and objectClass). The service account gets its own.
void Ds389Server::LoadInitialEntries() {
    ModifyLdif("dn: " + BaseDN() +
               "\nchangetype: modify\nadd: aci\n"
               "aci: (targetattr != \"userPassword\")(version 3.0; acl \"service account reads\"; "
               "allow (read, search, compare) userdn = \"ldap:///" + BindDN() + "\";)\n");
    AddLdif("dn: " + BindDN() +
            "\nobjectClass: top\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\n"
            "cn: reader\nuserPassword: " + BindPassword() + "\n");
}

DirectoryServer::Command Ds389Server::LaunchCommand() {
    // -d 0 keeps ns-slapd in the foreground as our child. It then writes no
    // line to its error log once it listens, so readiness is the port answering.
    return {{kNsSlapd, "-D", ConfigFolder().string(), "-i", (Folder() / "ns-slapd.pid").string(), "-d", "0"},
            Folder() / "ns-slapd.out"};
}

// The port answers, then one real search: the server reads its database and answers.
bool Ds389Server::Answering() { return Listening(Port()) && AnswersSearch(Uri()); }

void Ds389Server::SetConfigurationAttribute(const std::string& attribute, const std::string& value) {
    Stop();  // ns-slapd writes its configuration back as it ends: edit after that
    fs::path dse = ConfigFolder() / "dse.ldif";
    std::string ldif = ReadFile(dse);
    // The line goes into the cn=config entry (from its "dn:" line to the
    // next empty line), replacing the attribute's line if it has one.
    const std::string line = attribute + ": " + value;
    const auto entry = ldif.find("\ndn: cn=config\n");
    if (entry == std::string::npos) throw std::runtime_error("dse.ldif has no entry cn=config");
    const auto entryEnd = ldif.find("\n\n", entry + 1);
    auto at = ldif.find("\n" + attribute + ":", entry + 1);
    if (at != std::string::npos && at < entryEnd) {
        ldif.replace(at + 1, ldif.find('\n', at + 1) - at - 1, line);
    } else {
        ldif.insert(ldif.find('\n', entry + 1) + 1, line + "\n");
    }
    WriteFile(dse, ldif);  // WriteFile keeps the file's owner (dirsrv)
    Start();
}

std::string Ds389Server::AccessLogText() const { return ReadFile(LogFolder() / "access"); }
std::string Ds389Server::ErrorLogText() const { return ReadFile(LogFolder() / "errors"); }
std::string Ds389Server::LogText() const { return ErrorLogText() + ReadFile(Folder() / "ns-slapd.out"); }

DirectoryServer::LoadAccess Ds389Server::LoadingAccess() const { return {Uri(), RootDN(), RootPassword(), {}}; }

std::string Ds389Server::AddOrganizationalUnit(const std::string& name, const std::string& parent) {
    std::string dn = "ou=" + name + "," + (parent.empty() ? BaseDN() : parent);
    AddLdif("dn: " + dn + "\nobjectClass: top\nobjectClass: organizationalUnit\nou: " + name + "\n");
    return dn;
}

std::string Ds389Server::PeopleLdif(const std::string& parentDN, int count, const std::string& prefix) {
    std::string ldif;
    for (int n = 1; n <= count; ++n) {
        std::string number = std::to_string(n);
        ldif += "dn: uid=" + prefix + number + "," + parentDN + "\n" +
                "objectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\n"
                "objectClass: inetOrgPerson\n" +
                "uid: " + prefix + number + "\n" +
                "cn: " + prefix + " " + number + "\n" +
                "sn: " + prefix + "-sn-" + number + "\n" +
                "givenName: " + prefix + "\n" +
                "employeeNumber: " + number + "\n\n";
    }
    return ldif;
}

void Ds389Server::AddPeople(const std::string& parentDN, int count, const std::string& prefix) {
    if (count > 0) AddLdif(PeopleLdif(parentDN, count, prefix));
}

}  // namespace corv::test
