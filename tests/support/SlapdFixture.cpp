/*
 * Builds the test PKI and the throwaway slapd by running openssl, tools/slapd-conf, slapadd and
 * slapd through Run, each with a log file in the working folder. TestCertificateAuthority makes a
 * self-signed EC CA once, then signs server keys in one of two ways: openssl x509 for current
 * validity, or a per-name openssl ca database when start and end dates must be chosen.
 * SlapdServer's constructor picks loopback ports, writes slapd.conf, loads the base entries, and
 * calls Start, which uses LaunchCommand and polls Answering. A ServerExitedAtStart is retried with
 * new ports, up to kLaunchAttempts times.
 */
#include "SlapdFixture.h"

#include "ChildProcess.h"

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace corv::test {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSlapdConf = CORV_SOURCE_DIR "/tools/slapd-conf";
constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";
constexpr int kLaunchAttempts = 5;                       // a free port may be taken before slapd binds it
// These two deadlines are handed to DirectoryServer for Start and Stop.
constexpr auto kStartDeadline = std::chrono::seconds(20);
constexpr auto kStopDeadline = std::chrono::seconds(10);
// Answering searches for this line only in log text written after logStart_.
constexpr const char* kStartedLine = "slapd starting";
constexpr const char* kCurve = "ec_paramgen_curve:prime256v1";  // EC keys: made in milliseconds, unlike RSA

// A time as openssl ca takes it: YYYYMMDDHHMMSSZ, in UTC.
std::string OpensslTime(std::chrono::system_clock::time_point when) {
    // gmtime_r fills a caller-owned struct, and UTC matches the trailing Z that openssl reads as
    // GMT.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
    return text;
}

// Binding port 0 lets the kernel pick an unused loopback port, which getsockname reads back before
// the socket is closed. The port is free only at that moment, so a caller must be ready for it to
// be taken.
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
    // -nodes leaves the key unencrypted, so later openssl and slapd runs need no passphrase. The
    // CA lives for two days, enough for one test run.
    Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", kCurve, "-nodes", "-sha256", "-days", "2",
         "-subj", "/CN=" + name_ + " Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", key_.string(), "-out",
         certificate_.string()},
        folder_ / "openssl.log");
}

TlsFiles TestCertificateAuthority::IssueServerCertificate(const std::string& name,
                                                          const ServerCertificateOptions& options) const {
    // The CA certificate is returned with the leaf so clients can verify it. The paths come from
    // name alone, so issuing the same name twice overwrites the earlier files.
    TlsFiles files{certificate_, folder_ / (name + ".pem"), folder_ / (name + ".key")};
    fs::path request = folder_ / (name + ".csr");
    fs::path extensions = folder_ / (name + ".ext");
    // The extensions make a non-CA leaf for server authentication. subjectAltName is written only
    // when non-empty, so an empty value leaves the host named by the CN alone.
    WriteFile(extensions, "basicConstraints=CA:FALSE\n"
                          "keyUsage=digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n" +
                              (options.subjectAltName.empty() ? "" : "subjectAltName=" + options.subjectAltName + "\n"));
    Run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", kCurve, "-nodes", "-sha256", "-subj",
         "/CN=" + options.commonName, "-keyout", files.key.string(), "-out", request.string()},
        folder_ / "openssl.log");
    using Validity = ServerCertificateOptions::Validity;
    // Current validity takes the short path: openssl x509 signs for two days from now, and
    // -CAcreateserial makes a serial file beside the CA certificate on first use.
    if (options.validity == Validity::Current) {
        Run({"/usr/bin/openssl", "x509", "-req", "-in", request.string(), "-CA", certificate_.string(), "-CAkey",
             key_.string(), "-CAcreateserial", "-days", "2", "-sha256", "-extfile", extensions.string(), "-out",
             files.certificate.string()},
            folder_ / "openssl.log");
        return files;
    }
    // openssl x509 cannot set a start date; openssl ca can, with a database of its own.
    const fs::path database = folder_ / (name + "-ca");
    // Each name gets its own openssl ca folder, with an empty index and serial 01, so several
    // backdated or future certificates never share a database.
    fs::create_directories(database);
    WriteFile(database / "index.txt", "");
    WriteFile(database / "serial", "01\n");
    // A minimal ca section. policy any requires only a commonName, and unique_subject = no allows
    // the same subject to be signed again.
    WriteFile(database / "ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = " + (database / "index.txt").string() +
                                       "\nnew_certs_dir = " + database.string() + "\nserial = " +
                                       (database / "serial").string() +
                                       "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                       "[any]\ncommonName = supplied\n");
    const auto day = std::chrono::hours(24);
    const auto now = std::chrono::system_clock::now();
    const bool expired = options.validity == Validity::Expired;
    // Expired spans from two days ago to one day ago. NotYetValid spans from 365 to 730 days
    // ahead. A verifier checking the current time rejects both.
    Run({"/usr/bin/openssl", "ca", "-batch", "-notext", "-config", (database / "ca.cnf").string(), "-cert",
         certificate_.string(), "-keyfile", key_.string(), "-in", request.string(), "-extfile", extensions.string(),
         "-startdate", OpensslTime(expired ? now - 2 * day : now + 365 * day), "-enddate",
         OpensslTime(expired ? now - day : now + 730 * day), "-out", files.certificate.string()},
        folder_ / "openssl.log");
    return files;
}

// ---------------------------------------------------------------- server

SlapdServer::SlapdServer(SlapdOptions options)
    : DirectoryServer("corv-slapd", {kStartDeadline, kStopDeadline}), options_(std::move(options)) {
    // The db folder is made once, outside the retry loop, because it does not depend on the ports.
    fs::create_directory(Folder() / "db");
    // Each attempt draws new ports and rewrites slapd.conf with them. Entries are loaded only on
    // the first attempt, because the database survives a failed start and loading again would
    // repeat entries already there.
    for (int attempt = 1;; ++attempt) {
        port_ = FreePort();
        if (options_.tls) {
            // FreePort closes its socket, so it can hand back the same port twice; the ldaps port
            // is redrawn until it differs.
            do ldapsPort_ = FreePort();
            while (ldapsPort_ == port_);
        }
        WriteConfiguration();
        if (attempt == 1) LoadInitialEntries();
        try {
            Start();
            return;
        } catch (const ServerExitedAtStart& exited) {
            // Only a server that exited during start is retried; any other exception from Start
            // propagates at once. After the last attempt, the exit reason is carried in a
            // runtime_error.
            if (attempt == kLaunchAttempts) throw std::runtime_error(std::string("slapd did not start: ") + exited.what());
        }
    }
}

std::string SlapdServer::Address() const { return "127.0.0.1:" + std::to_string(port_); }
std::string SlapdServer::Uri() const { return "ldap://" + Address(); }
std::string SlapdServer::LdapsUri() const { return "ldaps://127.0.0.1:" + std::to_string(ldapsPort_); }

// slapd.conf comes from tools/slapd-conf, the one set-up the demo and the
// bench use too; it also checks the file with slaptest.
void SlapdServer::WriteConfiguration() {
    fs::path rootPassword = Folder() / "root.pw";
    // slapd-conf reads the root password from this file, which is rewritten on each attempt.
    WriteFile(rootPassword, RootPassword() + "\n");
    std::vector<std::string> argv{kSlapdConf, Folder().string(), "--root-password-file", rootPassword.string()};
    auto add = [&argv](const char* option, const std::string& value) {
        argv.push_back(option);
        argv.push_back(value);
    };
    if (options_.tls) {
        // The TLS file directives are placed before the caller's global directives. Access rules
        // follow in the caller's order.
        add("--global", "TLSCACertificateFile " + options_.tlsFiles.caCertificate.string());
        add("--global", "TLSCertificateFile " + options_.tlsFiles.certificate.string());
        add("--global", "TLSCertificateKeyFile " + options_.tlsFiles.key.string());
    }
    for (const auto& directive : options_.globalDirectives) add("--global", directive);
    for (const auto& rule : options_.accessRules) add("--access", rule);
    Run(argv, Folder() / "slapd-conf.log");
}

void SlapdServer::LoadInitialEntries() {
    // The base entry and the reader account come first, so initialLdif entries can sit beneath the
    // base. The blank line that ends the reader record lets initialLdif begin a new record.
    std::string ldif = "dn: " + BaseDN() +
                       "\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n\n"
                       "dn: " + BindDN() +
                       "\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: reader\n"
                       "userPassword: " + BindPassword() + "\n\n" +
                       options_.initialLdif;
    WriteFile(Folder() / "initial.ldif", ldif);
    // slapadd writes straight into the database named by slapd.conf while slapd is not running; -q
    // skips checks to speed up large loads.
    Run({kSlapadd, "-q", "-f", (Folder() / "slapd.conf").string(), "-l", (Folder() / "initial.ldif").string()},
        Folder() / "slapadd.log");
}

DirectoryServer::Command SlapdServer::LaunchCommand() {
    // Both listeners go in the single -h argument, separated by a space.
    std::string listeners = Uri() + "/";
    if (options_.tls) listeners += " " + LdapsUri() + "/";
    // Records the log length before this start. After a restart, an older "slapd starting" line
    // would otherwise satisfy Answering at once.
    logStart_ = LogText().size();
    // -d keeps slapd in the foreground as our child; "stats" logs connections, binds and searches.
    return {{kSlapd, "-d", "stats", "-h", listeners, "-f", (Folder() / "slapd.conf").string()},
            Folder() / "slapd.log"};
}

// slapd logs "slapd starting" once its listeners are bound. Waiting for that
// line (not just for the port to answer) makes sure that it is our slapd that
// answers, not another test's server that took the port first. Until slapd
// listens on its bound ports a connection is refused, so the search is asked
// again while slapd lives.
bool SlapdServer::Answering() {
    // The cheap log check comes first, so a search is attempted only once slapd has reported its
    // listeners bound.
    return LogText().find(kStartedLine, logStart_) != std::string::npos && AnswersSearch(Uri());
}

DirectoryServer::LoadAccess SlapdServer::LoadingAccess() const { return {Uri(), RootDN(), RootPassword(), {}}; }

// Reads the whole log file on every call; callers slice it by offset.
std::string SlapdServer::LogText() const { return ReadFile(Folder() / "slapd.log"); }

std::string SlapdServer::AddOrganizationalUnit(const std::string& name, const std::string& parent) {
    // For example, name "people" with an empty parent gives ou=people,dc=example,dc=com.
    std::string dn = "ou=" + name + "," + (parent.empty() ? BaseDN() : parent);
    AddLdif("dn: " + dn + "\nobjectClass: organizationalUnit\nou: " + name + "\n");
    return dn;
}

std::string SlapdServer::PeopleLdif(const std::string& parentDN, int count, const std::string& prefix) {
    std::string ldif;
    // Example: prefix "p" and count 2 give cn=p-1 and cn=p-2, with sAMAccountName p1 and p2 and
    // employeeID 1 and 2. Each record ends with a blank line so outputs can be concatenated. A
    // count of zero or less gives an empty string.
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
    // A count of zero or less sends nothing, so no empty LDIF is added.
    if (count > 0) AddLdif(PeopleLdif(parentDN, count, prefix));
}

}  // namespace corv::test
