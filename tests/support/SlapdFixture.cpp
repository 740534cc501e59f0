#include "SlapdFixture.h"

#include "ChildProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <ctime>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corv::test {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSlapdConf = CORV_SOURCE_DIR "/tools/slapd-conf";
constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";
constexpr int kLaunchAttempts = 5;                       // a free port may be taken before slapd binds it
constexpr auto kStartDeadline = std::chrono::seconds(20);
constexpr auto kStopDeadline = std::chrono::milliseconds(10000);
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr const char* kStartedLine = "slapd starting";
constexpr int kNoLdapAnswer = 128;  // ldapsearch's exit codes from here on are no result code of a server
constexpr const char* kCurve = "ec_paramgen_curve:prime256v1";  // EC keys: made in milliseconds, unlike RSA

// A time as openssl ca takes it: YYYYMMDDHHMMSSZ, in UTC.
std::string OpensslTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
    return text;
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("cannot find a free port on 127.0.0.1");
    }
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

// ---------------------------------------------------------------- certificates

TestCertificateAuthority::TestCertificateAuthority(fs::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), certificate_(folder_ / (name_ + "-ca.pem")),
      key_(folder_ / (name_ + "-ca.key")) {
    Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", kCurve, "-nodes", "-sha256", "-days", "2",
         "-subj", "/CN=" + name_ + " Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", key_.string(), "-out",
         certificate_.string()},
        folder_ / "openssl.log");
}

TlsFiles TestCertificateAuthority::IssueServerCertificate(const std::string& name,
                                                          const ServerCertificateOptions& options) const {
    TlsFiles files{certificate_, folder_ / (name + ".pem"), folder_ / (name + ".key")};
    fs::path request = folder_ / (name + ".csr");
    fs::path extensions = folder_ / (name + ".ext");
    WriteFile(extensions, "basicConstraints=CA:FALSE\n"
                          "keyUsage=digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n" +
                              (options.subjectAltName.empty() ? "" : "subjectAltName=" + options.subjectAltName + "\n"));
    Run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", kCurve, "-nodes", "-sha256", "-subj",
         "/CN=" + options.commonName, "-keyout", files.key.string(), "-out", request.string()},
        folder_ / "openssl.log");
    using Validity = ServerCertificateOptions::Validity;
    if (options.validity == Validity::Current) {
        Run({"/usr/bin/openssl", "x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey",
             key_.string(), "-CAcreateserial", "-days", "2", "-sha256", "-extfile", extensions.string(), "-out",
             files.certificate.string()},
            folder_ / "openssl.log");
        return files;
    }
    // openssl x509 cannot set a start date; openssl ca can, with a database of its own.
    const fs::path database = folder_ / (name + "-ca");
    fs::create_directories(database);
    WriteFile(database / "index.txt", "");
    WriteFile(database / "serial", "01\n");
    WriteFile(database / "ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = " + (database / "index.txt").string() +
                                       "\nnew_certs_dir = " + database.string() + "\nserial = " +
                                       (database / "serial").string() +
                                       "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                       "[any]\ncommonName = supplied\n");
    const auto day = std::chrono::hours(24);
    const auto now = std::chrono::system_clock::now();
    const bool expired = options.validity == Validity::Expired;
    Run({"/usr/bin/openssl", "ca", "-batch", "-notext", "-config", (database / "ca.cnf").string(), "-cert",
         certificate_.string(), "-keyfile", key_.string(), "-in", request.string(), "-extfile", extensions.string(),
         "-startdate", OpensslTime(expired ? now - 2 * day : now + 365 * day), "-enddate",
         OpensslTime(expired ? now - day : now + 730 * day), "-out", files.certificate.string()},
        folder_ / "openssl.log");
    return files;
}

// ---------------------------------------------------------------- server

SlapdServer::SlapdServer(SlapdOptions options) : options_(std::move(options)), folder_(MakeTempFolder("corv-slapd")) {
    try {
        fs::create_directory(folder_ / "db");
        for (int attempt = 1;; ++attempt) {
            port_ = FreePort();
            if (options_.tls) {
                do ldapsPort_ = FreePort();
                while (ldapsPort_ == port_);
            }
            WriteConfiguration();
            if (attempt == 1) LoadInitialEntries();
            if (Launch()) break;
            if (attempt == kLaunchAttempts)
                throw std::runtime_error("slapd did not start:\n" + Tail(LogText()));
        }
        WaitUntilAnswering();
    } catch (...) {
        if (pid_ > 0) Terminate(SIGKILL);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        throw;
    }
}

SlapdServer::~SlapdServer() {
    try {
        if (pid_ > 0) Terminate(SIGTERM);
    } catch (...) {
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string SlapdServer::Address() const { return "127.0.0.1:" + std::to_string(port_); }
std::string SlapdServer::Uri() const { return "ldap://" + Address(); }
std::string SlapdServer::LdapsUri() const { return "ldaps://127.0.0.1:" + std::to_string(ldapsPort_); }

// slapd.conf comes from tools/slapd-conf, the one set-up the demo and the
// bench use too; it also checks the file with slaptest.
void SlapdServer::WriteConfiguration() {
    fs::path rootPassword = folder_ / "root.pw";
    WriteFile(rootPassword, RootPassword() + "\n");
    std::vector<std::string> argv{kSlapdConf, folder_.string(), "--root-password-file", rootPassword.string()};
    auto add = [&argv](const char* option, const std::string& value) {
        argv.push_back(option);
        argv.push_back(value);
    };
    if (options_.tls) {
        add("--global", "TLSCACertificateFile " + options_.tlsFiles.caCertificate.string());
        add("--global", "TLSCertificateFile " + options_.tlsFiles.certificate.string());
        add("--global", "TLSCertificateKeyFile " + options_.tlsFiles.key.string());
    }
    for (const auto& directive : options_.globalDirectives) add("--global", directive);
    for (const auto& rule : options_.accessRules) add("--access", rule);
    Run(argv, folder_ / "slapd-conf.log");
}

void SlapdServer::LoadInitialEntries() {
    std::string ldif = "dn: " + BaseDN() +
                       "\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n\n"
                       "dn: " + BindDN() +
                       "\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: reader\n"
                       "userPassword: " + BindPassword() + "\n\n" +
                       options_.initialLdif;
    WriteFile(folder_ / "initial.ldif", ldif);
    Run({kSlapadd, "-q", "-f", (folder_ / "slapd.conf").string(), "-l", (folder_ / "initial.ldif").string()},
        folder_ / "slapadd.log");
}

// slapd logs "slapd starting" once its listeners are bound. Waiting for that
// line (not just for the port to answer) makes sure that it is our slapd that
// answers, not another test's server that took the port first.
bool SlapdServer::Launch() {
    std::string listeners = Uri() + "/";
    if (options_.tls) listeners += " " + LdapsUri() + "/";
    std::size_t logStart = LogText().size();
    // -d keeps slapd in the foreground as our child; "stats" logs connections, binds and searches.
    pid_ = Spawn({kSlapd, "-d", "stats", "-h", listeners, "-f", (folder_ / "slapd.conf").string()},
                 folder_ / "slapd.log");
    auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (LogText().find(kStartedLine, logStart) != std::string::npos) return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    Terminate(SIGKILL);
    throw std::runtime_error("slapd did not answer on " + Uri() + ":\n" + Tail(LogText()));
}

// One real search: the server reads its database and answers. slapd logs
// "slapd starting" after binding its ports but before it listens on them, and
// until it does a connection is refused: the probe asks again while slapd
// lives. The ports are bound by our slapd, so no other server can answer.
// ldapsearch exits with the server's result code, so a refusal (e.g. "require
// authc" refusing anonymous users) is an answer too; from 128 on it is none.
void SlapdServer::WaitUntilAnswering() {
    auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    fs::path log = folder_ / "probe.log";
    for (;;) {
        fs::remove(log);
        int code = WaitExit(Spawn({"/usr/bin/ldapsearch", "-x", "-H", Uri(), "-b", "", "-s", "base", "-o",
                                   "nettimeout=10", "-l", "10", "(objectClass=*)", "1.1"},
                                  log));
        if (code >= 0 && code < kNoLdapAnswer) return;
        int status = 0;
        bool exited = waitpid(pid_, &status, WNOHANG) == pid_;
        if (exited) pid_ = -1;
        if (exited || std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("slapd on " + Uri() + " did not answer a search (ldapsearch exited with " +
                                     std::to_string(code) + "):\n" + Tail(ReadFile(log)) + "\n" + Tail(LogText()));
        std::this_thread::sleep_for(kPollInterval);
    }
}

void SlapdServer::Terminate(int signal) {
    if (pid_ <= 0) return;
    corv::test::Terminate(pid_, signal, kStopDeadline);
    pid_ = -1;
}

void SlapdServer::Stop() { Terminate(SIGTERM); }
void SlapdServer::Kill() { Terminate(SIGKILL); }

void SlapdServer::Start() {
    if (pid_ > 0) return;
    if (!Launch()) throw std::runtime_error("slapd did not start again:\n" + Tail(LogText()));
    WaitUntilAnswering();
}

std::string SlapdServer::LogText() const { return ReadFile(folder_ / "slapd.log"); }

void SlapdServer::RunLdapTool(const std::string& tool, const std::string& ldif,
                              const std::vector<std::string>& extra) {
    fs::path input = folder_ / "change.ldif";
    WriteFile(input, ldif);
    std::vector<std::string> argv{tool, "-x", "-H", Uri(), "-D", RootDN(), "-w", RootPassword(), "-o",
                                  "nettimeout=30"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!ldif.empty()) {
        argv.push_back("-f");
        argv.push_back(input.string());
    }
    Run(argv, folder_ / "tool.log");
}

void SlapdServer::AddLdif(const std::string& ldif) { RunLdapTool("/usr/bin/ldapadd", ldif, {}); }
void SlapdServer::ModifyLdif(const std::string& ldif) { RunLdapTool("/usr/bin/ldapmodify", ldif, {}); }
void SlapdServer::Delete(const std::string& dn) { RunLdapTool("/usr/bin/ldapdelete", "", {dn}); }

std::string SlapdServer::AddOrganizationalUnit(const std::string& name, const std::string& parent) {
    std::string dn = "ou=" + name + "," + (parent.empty() ? BaseDN() : parent);
    AddLdif("dn: " + dn + "\nobjectClass: organizationalUnit\nou: " + name + "\n");
    return dn;
}

std::string SlapdServer::PeopleLdif(const std::string& parentDN, int count, const std::string& prefix) {
    std::string ldif;
    for (int n = 1; n <= count; ++n) {
        std::string number = std::to_string(n);
        ldif += "dn: cn=" + prefix + "-" + number + "," + parentDN + "\n" +
                "objectClass: inetOrgPerson\nobjectClass: adUser\n" +
                "cn: " + prefix + "-" + number + "\n" +
                "sn: " + prefix + "-sn-" + number + "\n" +
                "givenName: " + prefix + "\n" +
                "sAMAccountName: " + prefix + number + "\n" +
                "employeeID: " + number + "\n\n";
    }
    return ldif;
}

void SlapdServer::AddPeople(const std::string& parentDN, int count, const std::string& prefix) {
    if (count > 0) AddLdif(PeopleLdif(parentDN, count, prefix));
}

}  // namespace corv::test
