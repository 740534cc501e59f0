/*
 * Runs Samba Active Directory test servers inside a private network and mount namespace that has
 * its own /etc/hosts and /etc/resolv.conf. EnterPrivateNetwork must run while the process has a
 * single thread; SambaDomain's constructor calls it, then provisions a domain once into a stopped
 * template with accounts, optional Kerberos keytabs and a shared TLS identity. Each SambaServer
 * copies a domain folder, claims its own 127.0.0.x address and host name, writes its configuration
 * and starts. With Kerberos, it also joins the resolver's name server list. The process-wide
 * NetworkState records the private files' identities, and every rewrite of those files is refused
 * unless they still match. Destructors undo these steps.
 */
#include "SambaFixture.h"

#include "ChildProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corv::test {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSamba = "/usr/sbin/samba";
constexpr const char* kSambaTool = "/usr/bin/samba-tool";
constexpr const char* kLdbadd = "/usr/bin/ldbadd";
constexpr const char* kLdbmodify = "/usr/bin/ldbmodify";
constexpr const char* kSpnUpdate = "/usr/sbin/samba_spnupdate";
constexpr const char* kNsupdate = "/usr/bin/nsupdate";
constexpr const char* kResolvConf = "/etc/resolv.conf";
// Where no DNS server listens: the resolver's own default when none is named.
constexpr const char* kNoNameServer = "127.0.0.1";
// Fixed ports of the KDC and the DNS service; Answering probes both on the server's own address.
constexpr int kKdcPort = 88;
constexpr int kDnsPort = 53;
constexpr int kDnsTtl = 900;  // what Samba gives its own records
constexpr const char* kIp = "/usr/bin/ip";
constexpr const char* kHosts = "/etc/hosts";
// The first start makes a 4096-bit RSA key; with sanitizers on a busy machine that takes a while.
constexpr auto kStartDeadline = std::chrono::seconds(180);
constexpr auto kStopDeadline = std::chrono::seconds(10);
constexpr int kFirstHostOctet = 2;  // 127.0.0.1 stays the plain loopback address
constexpr int kLastHostOctet = 254;
constexpr unsigned kUserAccountEnabledNoExpiry = 0x200 | 0x10000;  // NORMAL_ACCOUNT | DONT_EXPIRE_PASSWORD
constexpr unsigned kAccountDisabled = 0x2;                          // ACCOUNTDISABLE
// Password of every Kerberos test account at provisioning; each keytab is exported while it is
// current.
constexpr const char* kServicePassword = "Svc-Kerberos-7361x";
// Replaces the Stale account's password after its keytab was exported, so that keytab's key no
// longer matches.
constexpr const char* kChangedPassword = "Svc-Changed-7361y";

// What the process knows about its private namespaces. The namespaces are a
// property of the whole process, so this is too.
struct PrivateNetworkState {
    // Set last by EnterPrivateNetwork, once both private files are mounted and recorded; any later
    // call then returns at once.
    bool entered = false;
    // Device and inode of the private file as stat saw it after the bind mount; both file writers
    // compare against these before writing.
    dev_t hostsDevice = 0;
    ino_t hostsInode = 0;
    dev_t resolverDevice = 0;
    ino_t resolverInode = 0;
    // Written as nameserver lines in this order; Kerberos servers append their address on start
    // and erase it on destruction.
    std::vector<std::string> nameServers;
};

// A function-local static: made on first use and shared by every caller in the process.
PrivateNetworkState& NetworkState() {
    static PrivateNetworkState state;
    return state;
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Returns -1 when no Threads: line is found; substr(8) drops the 8-character label, and stoi skips
// the whitespace before the number.
int ThreadCount() {
    std::istringstream status(ReadFile("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
}

// Rewrites the private /etc/hosts in place. Refuses unless /etc/hosts is still
// the file this process mounted there, so the machine's own is never written.
template <typename Change>
void ChangeHosts(Change change) {
    // A file missing, remounted or replaced since the namespace was entered fails the device and
    // inode check.
    const auto& state = NetworkState();
    struct stat now {};
    if (!state.entered || stat(kHosts, &now) != 0 || now.st_dev != state.hostsDevice ||
        now.st_ino != state.hostsInode)
        throw std::runtime_error("/etc/hosts is not this test process's private copy; not changing it");
    std::istringstream in(ReadFile(kHosts));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // change sees the lines without their newlines and may throw; nothing is written then, since
    // the file is written only after it returns.
    change(lines);
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    WriteFile(kHosts, text);
}

// Rewrites the private /etc/resolv.conf in place from the state's name
// servers; refuses unless it is still the file this process mounted there.
// One quick try per server: a stopped server must not stall every lookup.
void WriteResolverConfiguration() {
    const auto& state = NetworkState();
    struct stat now {};
    if (!state.entered || stat(kResolvConf, &now) != 0 || now.st_dev != state.resolverDevice ||
        now.st_ino != state.resolverInode)
        throw std::runtime_error("/etc/resolv.conf is not this test process's private copy; not changing it");
    // Each server gets one try of one second before the resolver moves to the next.
    std::string text = "options timeout:1 attempts:1\n";
    // An empty list still writes an explicit nameserver line for the resolver's default address.
    if (state.nameServers.empty()) text += std::string("nameserver ") + kNoNameServer + "\n";
    for (const std::string& address : state.nameServers) text += "nameserver " + address + "\n";
    WriteFile(kResolvConf, text);
}

// Tab-separated, exactly as AddHostName writes it, so RemoveHostName can match the whole line.
std::string HostsLine(const std::string& address, const std::string& name) { return address + "\t" + name; }

void AddHostName(const std::string& address, const std::string& name) {
    // Every name on every line is compared case-insensitively, the localhost lines included; a
    // duplicate throws before the new line is added.
    ChangeHosts([&](std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            std::istringstream fields(line);
            std::string field;
            fields >> field;  // the address
            while (fields >> field) {
                if (strcasecmp(field.c_str(), name.c_str()) == 0)
                    throw std::runtime_error("the host name " + name + " is taken by another running server");
            }
        }
        lines.push_back(HostsLine(address, name));
    });
}

void RemoveHostName(const std::string& address, const std::string& name) {
    // Erases only lines equal to what AddHostName wrote for this pair; a line with other names or
    // other spacing stays.
    ChangeHosts([&](std::vector<std::string>& lines) { std::erase(lines, HostsLine(address, name)); });
}

// Every IPv4 address held by any interface, as dotted text; entries without an address or of
// another family are skipped.
std::set<std::string> LoopbackAddresses() {
    std::set<std::string> held;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) throw std::runtime_error(ErrnoText("getifaddrs"));
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        held.insert(text);
    }
    freeifaddrs(list);
    return held;
}

// A loopback address that no interface holds yet, added to lo.
std::string ClaimLoopbackAddress(const fs::path& logFolder) {
    auto held = LoopbackAddresses();
    for (int octet = kFirstHostOctet; octet <= kLastHostOctet; ++octet) {
        std::string address = "127.0.0." + std::to_string(octet);
        if (held.count(address)) continue;
        Run({kIp, "address", "add", address + "/8", "dev", "lo"}, logFolder / "ip.log");
        return address;
    }
    throw std::runtime_error("no free loopback address left for another Samba server");
}

void ReleaseLoopbackAddress(const std::string& address, const fs::path& logFolder) {
    // Deletes exactly the address/8 that ClaimLoopbackAddress added.
    Run({kIp, "address", "del", address + "/8", "dev", "lo"}, logFolder / "ip.log");
}

// Every directory, log and socket of the server inside `root`; only the LDAP
// service, only on `address`.
void WriteSambaConfiguration(const fs::path& root, const std::string& address, bool requireStrongAuth,
                             bool kerberos) {
    // Turns a subfolder name into a path under root, so each path Samba uses stays inside this
    // copy.
    auto in = [&](const char* sub) { return (root / sub).string(); };
    std::ostringstream conf;
    // Without Kerberos only LDAP runs; with it the KDC and internal DNS run as well, and Answering
    // waits for them. bind interfaces only keeps each server on its one address, so several
    // servers can share the fixed ports.
    conf << "[global]\n"
         << "\tnetbios name = DC1\n"
         << "\trealm = " << SambaDomain::Realm() << "\n"
         << "\tworkgroup = " << SambaDomain::NetbiosDomain() << "\n"
         << "\tserver role = active directory domain controller\n"
         << "\tserver services = " << (kerberos ? "ldap, kdc, dns" : "ldap") << "\n"
         << "\tinterfaces = " << address << "\n"
         << "\tbind interfaces only = yes\n"
         << "\tbinddns dir = " << in("bind-dns") << "\n"
         << "\tcache directory = " << in("cache") << "\n"
         << "\tlock directory = " << in("lock") << "\n"
         << "\tncalrpc dir = " << in("lock/ncalrpc") << "\n"
         << "\tntp signd socket directory = " << in("ntp_signd") << "\n"
         << "\tpid directory = " << in("run") << "\n"
         << "\tprivate dir = " << in("private") << "\n"
         << "\tsmb passwd file = " << in("private/smbpasswd") << "\n"
         << "\tstate directory = " << in("state") << "\n"
         << "\tusershare path = " << in("usershares") << "\n"
         << "\twinbindd socket directory = " << in("winbindd") << "\n"
         << "\tlog file = " << in("log/samba.log") << "\n"
         << "\tlog level = 1\n"
         << "\ttls enabled = yes\n"
         << "\tldap server require strong auth = " << (requireStrongAuth ? "yes" : "no") << "\n";
    // No forwarding (Samba would forward unknown names to itself), and
    // updates without signing: the tests add a second DC's records with nsupdate.
    if (kerberos) conf << "\tdns forwarder =\n\tallow dns updates = nonsecure\n";
    // Only these five folders are created here.
    for (const char* sub : {"etc", "cache", "lock", "run", "log"}) fs::create_directories(root / sub);
    WriteFile(root / "etc" / "smb.conf", conf.str());
}

// Must match the path WriteSambaConfiguration writes to.
fs::path ConfigurationOf(const fs::path& root) { return root / "etc" / "smb.conf"; }

// Copies the provisioned domain. Sockets are left out: Samba makes new ones.
void CopyDomain(const fs::path& from, const fs::path& to) {
    // The two-argument create_directory copies the source folder's attributes, here and for each
    // subfolder; an existing target folder is kept.
    fs::create_directory(to, from);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        fs::path target = to / fs::relative(it->path(), from);
        // Entries that are neither folders nor regular files are skipped; copy_file throws if a
        // target file already exists.
        if (it->is_directory()) {
            fs::create_directory(target, it->path());
        } else if (it->is_regular_file()) {
            fs::copy_file(it->path(), target);
        }
    }
}

// Standard Base64 with = padding, three bytes to four characters; e.g. four bytes give one full
// group of 4 characters plus 2 characters and ==, 8 in all.
std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Stops with 0, 1 or 2 bytes left for the branches below; an empty input returns an empty
    // string.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += std::string{kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += std::string{kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// Active Directory's unicodePwd: the password in double quotes, UTF-16LE (ASCII passwords only here).
std::string UnicodePwd(const std::string& password) {
    // Each character is followed by a zero byte; e.g. password ab becomes 4 characters with its
    // quotes, 8 bytes, and 12 Base64 characters.
    std::string utf16;
    for (char c : "\"" + password + "\"") {
        utf16 += c;
        utf16 += '\0';
    }
    return Base64(utf16);
}

// A plain TCP connect probe: true only when the connection is made, and it is closed at once
// either way; a socket that cannot be made counts as refusing.
bool AcceptsConnections(const std::string& address, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    close(fd);
    return connected;
}

}  // namespace

// ---------------------------------------------------------------- private network

void EnterPrivateNetwork() {
    auto& state = NetworkState();
    // The namespace is entered once per process; later domains reuse it.
    if (state.entered) return;
    if (geteuid() != 0)
        throw std::runtime_error(
            "The Samba tests need root: Samba runs as root, and its fixed ports are kept off the shared "
            "loopback in a private network namespace, which needs CAP_SYS_ADMIN.");
    // Only a single-threaded process is let in, so every thread started afterwards inherits the
    // new namespaces.
    if (int threads = ThreadCount(); threads != 1)
        throw std::runtime_error("Cannot enter a private network namespace: the test process already runs " +
                                 std::to_string(threads) +
                                 " threads (create the Samba domain before anything starts a thread).");
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        throw std::runtime_error(ErrnoText("Cannot enter a private network namespace (unshare of the network and "
                                           "mount namespaces failed; the Samba tests need a kernel and container "
                                           "that allow new namespaces)"));
    // Mounts made from here on stay inside this process's namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw std::runtime_error(ErrnoText("Cannot make the mounts of the private namespace private"));
    // Used as a mount point during setup and removed afterwards.
    fs::path logFolder = MakeTempFolder("corv-netns");
    try {
        // A new network namespace starts with lo down, so no loopback address would work until it
        // is brought up.
        Run({kIp, "link", "set", "lo", "up"}, logFolder / "ip.log");
        // The private /etc/hosts lives on a tmpfs that only this namespace can
        // reach: once the tmpfs is detached from the temporary folder, nothing
        // of it is left on disk, even if the process dies.
        if (mount("tmpfs", logFolder.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
            throw std::runtime_error(ErrnoText("Cannot mount a tmpfs for the private /etc/hosts"));
        fs::path hosts = logFolder / "hosts";
        // Only the localhost entries; servers add their names later through AddHostName.
        WriteFile(hosts, "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n");
        // Mode 0644, so processes other than the owner can read the file.
        fs::permissions(hosts, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read);
        // The bind mount covers the machine's /etc/hosts only in this mount namespace, its mounts
        // having been made private.
        if (mount(hosts.c_str(), kHosts, nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error(ErrnoText("Cannot bind a private /etc/hosts"));
        fs::path resolver = logFolder / "resolv.conf";
        WriteFile(resolver, std::string("nameserver ") + kNoNameServer + "\n");
        fs::permissions(resolver, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
        if (mount(resolver.c_str(), kResolvConf, nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error(ErrnoText("Cannot bind a private /etc/resolv.conf"));
        // Detaching the tmpfs from the folder keeps the two bind mounts alive; the files stay
        // reachable only through /etc/hosts and /etc/resolv.conf.
        umount2(logFolder.c_str(), MNT_DETACH);
    } catch (...) {
        // The result is ignored, as the tmpfs may not have been mounted yet.
        umount2(logFolder.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(logFolder, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove_all(logFolder, ignored);
    // Taken after the mounts, so these identify the tmpfs files the writers check against.
    struct stat hosts {};
    if (stat(kHosts, &hosts) != 0) throw std::runtime_error(ErrnoText("Cannot read the private /etc/hosts"));
    state.hostsDevice = hosts.st_dev;
    state.hostsInode = hosts.st_ino;
    struct stat resolver {};
    if (stat(kResolvConf, &resolver) != 0)
        throw std::runtime_error(ErrnoText("Cannot read the private /etc/resolv.conf"));
    state.resolverDevice = resolver.st_dev;
    state.resolverInode = resolver.st_ino;
    // Must be set before WriteResolverConfiguration, which refuses otherwise; that call then adds
    // the timeout options.
    state.entered = true;
    WriteResolverConfiguration();
}

// Returns a copy; changes go through SetNameServers, which also rewrites the resolver file.
std::vector<std::string> NameServers() { return NetworkState().nameServers; }

void SetNameServers(const std::vector<std::string>& addresses) {
    NetworkState().nameServers = addresses;
    WriteResolverConfiguration();
}

// ---------------------------------------------------------------- domain

SambaDomain::SambaDomain(SambaDomainOptions options) : kerberos_(options.kerberos) {
    // Comes first, so every Samba tool run below sees the private network.
    EnterPrivateNetwork();
    folder_ = MakeTempFolder("corv-samba");
    template_ = folder_ / "domain";
    try {
        fs::create_directory(template_);
        // An empty configuration keeps provisioning from reading the machine's /etc/samba/smb.conf.
        fs::path empty = folder_ / "empty.conf";
        WriteFile(empty, "");
        Run({kSambaTool, "domain", "provision", "--configfile=" + empty.string(), "--targetdir=" + template_.string(),
             "--realm=" + Realm(), "--domain=" + NetbiosDomain(), "--server-role=dc",
             // The internal DNS publishes the domain's SRV records; its A
             // records do not matter: the private /etc/hosts answers first.
             kerberos_ ? "--dns-backend=SAMBA_INTERNAL" : "--dns-backend=NONE", "--host-ip=127.0.0.1",
             "--host-name=dc1", "--adminpass=" + AdminPassword()},
            folder_ / "provision.log");
        // The template's configuration serves the offline tools run on it below.
        WriteSambaConfiguration(template_, "127.0.0.1", false, kerberos_);
        fs::path ldif = folder_ / "initial.ldif";
        std::string accounts;
        if (kerberos_) {
            // Each account's sAMAccountName is its principal up to the @, e.g. svc-kerberos for
            // the Service account.
            for (KerberosAccount account : {KerberosAccount::Service, KerberosAccount::Stale,
                                            KerberosAccount::Disabled, KerberosAccount::Deleted}) {
                const std::string principal = PrincipalOf(account);
                accounts += UserWithPasswordLdif(DnOf(account), principal.substr(0, principal.find('@')),
                                                 kServicePassword) + "\n";
            }
        }
        // The bind account comes first, then the Kerberos accounts, then the caller's LDIF; each
        // entry ends in a blank line, keeping the caller's entries separate.
        WriteFile(ldif, UserWithPasswordLdif(BindDN(), "svc-reader", BindPassword()) + "\n" + accounts +
                            options.initialLdif);
        Run({kLdbadd, "--configfile=" + ConfigurationOf(template_).string(), "--nosync", "-H",
             (template_ / "private" / "sam.ldb").string(), ldif.string()},
            folder_ / "ldbadd.log");
        // Needs the accounts just added, so it must come after ldbadd.
        if (kerberos_) PrepareKerberos();
        // Samba makes its TLS identity on its first start; do that once here,
        // so that every server of the domain shares one CA.
        {
            // The TLS files are copied into the template while this server runs; it is destroyed
            // at the block's end.
            SambaServer first(*this);
            for (const char* file : {"ca.pem", "cert.pem", "key.pem"})
                fs::copy_file(first.CaCertificateFile().parent_path() / file, template_ / "private" / "tls" / file,
                              fs::copy_options::overwrite_existing);
        }
    } catch (...) {
        // Removes everything made so far, keytabs included; the namespace stays entered.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        throw;
    }
}

SambaDomain::~SambaDomain() {
    // Errors are ignored, so destruction never throws.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

fs::path SambaDomain::CaCertificateFile() const { return template_ / "private" / "tls" / "ca.pem"; }

std::string SambaDomain::PrincipalOf(KerberosAccount account) {
    switch (account) {
    case KerberosAccount::Service: return "svc-kerberos@" + Realm();
    case KerberosAccount::Stale: return "svc-stale@" + Realm();
    case KerberosAccount::Disabled: return "svc-disabled@" + Realm();
    case KerberosAccount::Deleted: return "svc-deleted@" + Realm();
    }
    // Reached only for a value outside the four named accounts.
    return {};
}

std::string SambaDomain::DnOf(KerberosAccount account) {
    const std::string principal = PrincipalOf(account);
    // E.g. Stale gives CN=svc-stale followed by a comma and UsersDN().
    return "CN=" + principal.substr(0, principal.find('@')) + "," + UsersDN();
}

fs::path SambaDomain::KeytabFile(KerberosAccount account) const {
    const std::string principal = PrincipalOf(account);
    // E.g. Service gives keytabs/svc-kerberos.keytab under the domain's folder.
    return folder_ / "keytabs" / (principal.substr(0, principal.find('@')) + ".keytab");
}

// The DC's ldap/ service principals (Samba adds them only through its
// dnsupdate service, which does not run here), every account's keytab, and
// then what makes three of the keytabs fail: a new password, a disabled
// account, a deleted one. All on the stopped template, straight into sam.ldb.
void SambaDomain::PrepareKerberos() {
    const std::string configuration = "--configfile=" + ConfigurationOf(template_).string();
    Run({kSpnUpdate, "-s", ConfigurationOf(template_).string()}, folder_ / "spnupdate.log");
    fs::create_directory(folder_ / "keytabs");
    for (KerberosAccount account :
         {KerberosAccount::Service, KerberosAccount::Stale, KerberosAccount::Disabled, KerberosAccount::Deleted}) {
        Run({kSambaTool, "domain", "exportkeytab", KeytabFile(account).string(), "--principal=" + PrincipalOf(account),
             configuration},
            folder_ / "exportkeytab.log");
        // Owner-only, as each keytab holds an account's keys.
        fs::permissions(KeytabFile(account), fs::perms::owner_read | fs::perms::owner_write);
    }
    const fs::path changes = folder_ / "kerberos-changes.ldif";
    // Three LDIF records separated by blank lines: Stale's password is replaced, Disabled gets
    // 0x10202 (0x200 | 0x10000 | 0x2, 66050), and Deleted is removed.
    WriteFile(changes, "dn: " + DnOf(KerberosAccount::Stale) + "\nchangetype: modify\nreplace: unicodePwd\n" +
                           "unicodePwd:: " + UnicodePwd(kChangedPassword) + "\n-\n\n" +
                           "dn: " + DnOf(KerberosAccount::Disabled) + "\nchangetype: modify\n" +
                           "replace: userAccountControl\nuserAccountControl: " +
                           std::to_string(kUserAccountEnabledNoExpiry | kAccountDisabled) + "\n-\n\n" +
                           "dn: " + DnOf(KerberosAccount::Deleted) + "\nchangetype: delete\n");
    Run({kLdbmodify, configuration, "--nosync", "-H", (template_ / "private" / "sam.ldb").string(), changes.string()},
        folder_ / "ldbmodify.log");
}

std::string SambaDomain::UserWithPasswordLdif(const std::string& dn, const std::string& name,
                                              const std::string& password) {
    // userAccountControl is 0x10200, 66048: a normal account whose password never expires; the
    // double colon marks a Base64 value.
    return "dn: " + dn + "\nobjectClass: user\nsAMAccountName: " + name + "\nuserPrincipalName: " + name + "@" +
           DnsDomain() + "\nuserAccountControl: " + std::to_string(kUserAccountEnabledNoExpiry) +
           "\nunicodePwd:: " + UnicodePwd(password) + "\n";
}

// E.g. count 2, prefix p: CN=p-1 and CN=p-2 under parentDN, with sAMAccountName p1 and p2 and
// employeeID 1 and 2; a count below 1 gives an empty string.
std::string SambaDomain::PeopleLdif(const std::string& parentDN, int count, const std::string& prefix) {
    std::string ldif;
    for (int n = 1; n <= count; ++n) {
        std::string number = std::to_string(n);
        ldif += "dn: CN=" + prefix + "-" + number + "," + parentDN + "\n" +
                "objectClass: user\n" +
                "sn: " + prefix + "-sn-" + number + "\n" +
                "givenName: " + prefix + "\n" +
                "sAMAccountName: " + prefix + number + "\n" +
                "employeeID: " + number + "\n\n";
    }
    return ldif;
}

// ---------------------------------------------------------------- server

SambaServer::SambaServer(const SambaDomain& domain, SambaOptions options)
    : DirectoryServer("corv-samba-dc", {kStartDeadline, kStopDeadline}),
      options_(std::move(options)),
      kerberos_(domain.Kerberos()) {
    // ipAddress_ is still empty here, so SetUp claims an address.
    SetUp(domain.Folder());
}

SambaServer::SambaServer(SambaServer& original, SambaOptions options)
    : DirectoryServer("corv-samba-dc", {kStartDeadline, kStopDeadline}),
      options_(std::move(options)),
      kerberos_(original.kerberos_) {
    if (!kerberos_ || !original.IsRunning())
        throw std::logic_error("a clone is made of a running server of a Kerberos domain");
    // Claimed first, so Register can publish it in the original's DNS before the copy is made.
    ipAddress_ = ClaimLoopbackAddress(Folder());
    try {
        // The SPN and DNS records go in while the original runs; stopping it then makes the copy
        // SetUp takes consistent.
        original.Register(options_.hostName, ipAddress_);
        original.Stop();  // a consistent copy
    } catch (...) {
        // Only the address needs releasing here, since SetUp has not run yet.
        ReleaseLoopbackAddress(ipAddress_, Folder());
        throw;
    }
    try {
        // SetUp finds ipAddress_ already set and keeps it.
        SetUp(original.DomainFolder());
    } catch (...) {
        // The original is restarted whether the clone's setup fails or succeeds.
        original.Start();
        throw;
    }
    original.Start();
}

// Undoes whatever it had done when it fails.
void SambaServer::SetUp(const fs::path& domainFolder) {
    try {
        // Empty only for a server made from a domain; a clone arrives with its address.
        if (ipAddress_.empty()) ipAddress_ = ClaimLoopbackAddress(Folder());
        AddHostName(ipAddress_, options_.hostName);
        // Records that the hosts line exists, so cleanup removes only what was added.
        hostNamed_ = true;
        CopyDomain(domainFolder, DomainFolder());
        // A clone's copy may hold the stopped original's pid files.
        if (fs::exists(DomainFolder() / "run"))
            for (const auto& entry : fs::directory_iterator(DomainFolder() / "run"))
                if (entry.path().extension() == ".pid") fs::remove(entry.path());
        // Rewrites the copy's smb.conf with this server's address and options, replacing the
        // template's.
        WriteConfiguration();
        Start();
        // Only after Start has returned; appended, so servers started earlier stay first in the
        // resolver's order.
        if (kerberos_) {
            std::vector<std::string> servers = NameServers();
            servers.push_back(ipAddress_);
            SetNameServers(servers);
        }
    } catch (...) {
        // Cleanup errors are swallowed, so the exception rethrown is the one that made setup fail.
        Kill();
        try {
            if (hostNamed_) RemoveHostName(ipAddress_, options_.hostName);
            if (!ipAddress_.empty()) ReleaseLoopbackAddress(ipAddress_, Folder());
        } catch (...) {
        }
        throw;
    }
}

SambaServer::~SambaServer() {
    // Every step is inside the try, so a failure skips the steps after it but never leaves the
    // destructor.
    try {
        Stop();
        if (kerberos_) {
            std::vector<std::string> servers = NameServers();
            std::erase(servers, ipAddress_);
            SetNameServers(servers);
        }
        for (const std::string& alias : aliases_) RemoveHostName(ipAddress_, alias);
        RemoveHostName(ipAddress_, options_.hostName);
        // Released last, after the name server entry and hosts lines that named the address are
        // gone.
        ReleaseLoopbackAddress(ipAddress_, Folder());
    } catch (...) {
    }
}

void SambaServer::AddHostAlias(const std::string& name) {
    // A taken name throws before the alias is recorded, so the destructor removes only aliases
    // that were added.
    AddHostName(ipAddress_, name);
    aliases_.push_back(name);
}

void SambaServer::Register(const std::string& name, const std::string& address) {
    const std::string domain = SambaDomain::DnsDomain();
    // Adds ldap/ plus the name as a service principal of the DC1$ account.
    Run({kSambaTool, "spn", "add", "ldap/" + name, "DC1$", "--configfile=" + ConfigurationOf(DomainFolder()).string()},
        Folder() / "spn.log");
    // With kDnsTtl 900, ttl is " 900 ", so a record reads e.g. name 900 A address.
    const std::string ttl = " " + std::to_string(kDnsTtl) + " ";
    const std::string target = " " + name + ".\n";
    const fs::path update = Folder() / "nsupdate.txt";
    // Sent to this server's own DNS in two updates: the domain zone gets the A record and the LDAP
    // and Kerberos SRV records on ports 389 and 88, then the _msdcs zone gets the DC's LDAP SRV
    // record; each send ends one update.
    WriteFile(update, "server " + ipAddress_ + "\nzone " + domain + "\n" +
                          "update add " + name + ttl + "A " + address + "\n" +
                          "update add _ldap._tcp." + domain + ttl + "SRV 0 100 389" + target +
                          "update add _kerberos._tcp." + domain + ttl + "SRV 0 100 88" + target +
                          "update add _kerberos._udp." + domain + ttl + "SRV 0 100 88" + target + "send\n" +
                          "zone _msdcs." + domain + "\n" +
                          "update add _ldap._tcp.dc._msdcs." + domain + ttl + "SRV 0 100 389" + target + "send\n");
    Run({kNsupdate, update.string()}, Folder() / "nsupdate.log");
}

std::string SambaServer::Address() const { return ipAddress_ + ":" + std::to_string(kLdapPort); }
std::string SambaServer::Uri() const { return "ldap://" + ipAddress_; }
// LDAPS uses the host name, resolved through the private /etc/hosts, where Uri uses the address.
std::string SambaServer::LdapsUri() const { return "ldaps://" + options_.hostName; }
fs::path SambaServer::CaCertificateFile() const { return DomainFolder() / "private" / "tls" / "ca.pem"; }

void SambaServer::WriteConfiguration() const {
    WriteSambaConfiguration(DomainFolder(), ipAddress_, options_.requireStrongAuth, kerberos_);
}

DirectoryServer::Command SambaServer::LaunchCommand() {
    // -i: foreground, log to stdout; -M single: one process, so its pid is the whole server.
    return {{kSamba, "-i", "-M", "single", "-s", ConfigurationOf(DomainFolder()).string()}, Folder() / "samba.log"};
}

// Ready when the LDAP port accepts connections and the root DSE can be read.
// With Kerberos, the KDC and the DNS server too.
bool SambaServer::Answering() {
    // Each probe is a fresh connect to this server's address; the search runs only once every port
    // accepts.
    if (kerberos_ && !(AcceptsConnections(ipAddress_, kKdcPort) && AcceptsConnections(ipAddress_, kDnsPort)))
        return false;
    return AcceptsConnections(ipAddress_, kLdapPort) && AnswersSearch(Uri());
}

DirectoryServer::LoadAccess SambaServer::LoadingAccess() const {
    // Loading goes over LDAPS as the administrator, with the client set to demand a certificate
    // checked against this server's CA file.
    return {LdapsUri(),
            SambaDomain::AdminDN(),
            SambaDomain::AdminPassword(),
            {{"LDAPTLS_CACERT", CaCertificateFile().string()}, {"LDAPTLS_REQCERT", "demand"}}};
}

// Reads the log that LaunchCommand directs Samba's output to.
std::string SambaServer::LogText() const { return ReadFile(Folder() / "samba.log"); }

}  // namespace corv::test
