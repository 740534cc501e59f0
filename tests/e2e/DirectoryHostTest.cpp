/*
 * Implements the end-to-end fixture: a slapd started once per suite, and for each test its own
 * organizational unit and a host database filled with plug-in settings that point at it. AddPerson
 * turns attributes into LDIF for that unit, Corvane runs the program against the test's database,
 * and the table readers and settings writers each open the database file anew, so they see what a
 * finished run committed. SetUpTestSuite must run before SetUp, which needs the server to add the
 * unit. ConnectionMark reads connection numbers out of slapd's log.
 */
#include "DirectoryHostTest.h"

#include "ChildProcess.h"
#include "HostPreferenceStore.h"
#include "Sqlite.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corv::test {
namespace {

// An LDIF value line; values that LDIF cannot carry as they are go in base64.
std::string ldifLine(const std::string& name, const std::string& value) {
    // A value is written plain only if it is not empty, starts with no space, colon or '<', ends
    // with no space, and holds only printable ASCII; any other value, the empty one included, goes
    // in base64.
    const bool plain =
        !value.empty() && value.front() != ' ' && value.front() != ':' && value.front() != '<' &&
        value.back() != ' ' &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (plain) return name + ": " + value + "\n";

    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Standard base64: each three bytes form a 24-bit group read as four 6-bit indexes, and
    // missing bytes become '='. For "Ma" the group is 0x4D6100, giving T, W, E and one '=', so
    // "TWE=".
    for (std::size_t i = 0; i < value.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(value[i]) << 16;
        if (i + 1 < value.size()) group |= static_cast<unsigned char>(value[i + 1]) << 8;
        if (i + 2 < value.size()) group |= static_cast<unsigned char>(value[i + 2]);
        encoded += kAlphabet[(group >> 18) & 63];
        encoded += kAlphabet[(group >> 12) & 63];
        encoded += i + 1 < value.size() ? kAlphabet[(group >> 6) & 63] : '=';
        encoded += i + 2 < value.size() ? kAlphabet[group & 63] : '=';
    }
    return name + ":: " + encoded + "\n";
}

// An organizational unit name from the running test's name.
std::string unitName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Every character that is not a letter or digit becomes '-'. Parameterised names contain '/',
    // e.g. RealEntries/ImportFieldMap, which becomes RealEntries-ImportFieldMap, so the text is
    // usable as an RDN value.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return name;
}

}  // namespace

std::unique_ptr<SlapdServer> DirectoryHostTest::server_;

void DirectoryHostTest::SetUpTestSuite() { server_ = std::make_unique<SlapdServer>(); }

void DirectoryHostTest::TearDownTestSuite() { server_.reset(); }

void DirectoryHostTest::SetUp() {
    // A test that stops the server must start it again; otherwise this assertion fails each later
    // test of the suite at once.
    ASSERT_TRUE(server_->IsRunning()) << "an earlier test left the server stopped";
    // The unit's DN becomes the BaseDN setting below, so searches made by this test's runs reach
    // only the entries this test added.
    unit_ = server_->AddOrganizationalUnit(unitName());

    // Create makes a new database file; every setting is written through one store and committed
    // once, so a corvane run never sees half of them.
    const auto database = refhost::HostDatabase::Create(dbPath);
    refhost::HostPreferenceStore store(database);
    const std::pair<const char*, std::string> texts[] = {
        {"ServerAddress", server_->Address()},
        {"BindUsername", SlapdServer::BindDN()},
        {"BindPassword", SlapdServer::BindPassword()},
        {"BaseDN", unit_},
        {"UniqueIdAttr", "sAMAccountName"},
        {"FirstNameAttr", "givenName"},
        {"LastNameAttr", "sn"},
        {"PhoneAttr", "telephoneNumber"},
        {"Phone2Attr", "facsimileTelephoneNumber"},
        {"Phone3Attr", "mobile"},
        {"EmailAttr", "mail"},
        {"AddressAttr", "street"},
        {"CityAttr", "l"},
        {"StateAttr", "st"},
        {"PostalCodeAttr", "postalCode"},
        {"MNUAttr", "employeeID"},
        {"SSNAttr", "employeeNumber"},
        {"StudentIDAttr", "departmentNumber"},
    };
    for (const auto& [key, value] : texts) store.WriteText(key, value);
    // MNUType 0 is a real value: an import that finds an MNU writes type 0 along with it.
    store.WriteNumber("MNUType", 0);
    store.WriteNumber("PhoneType", kPhoneType);
    store.WriteNumber("Phone2Type", kPhone2Type);
    store.WriteNumber("Phone3Type", kPhone3Type);
    store.WriteFlag("IsConfigured", true);
    store.Commit();
}

std::string DirectoryHostTest::AddPerson(const std::string& uniqueId, const std::vector<Attribute>& attributes,
                                         const std::string& cn) {
    // A caller may pass a cn to give two entries the same sAMAccountName under different DNs.
    const std::string name = cn.empty() ? uniqueId : cn;
    const std::string dn = "cn=" + name + "," + unit_;
    // cn and sAMAccountName also go through ldifLine, so names that need base64 still make valid
    // LDIF.
    std::string ldif = "dn: " + dn + "\nobjectClass: inetOrgPerson\nobjectClass: adUser\n" + ldifLine("cn", name) +
                       ldifLine("sAMAccountName", uniqueId);
    for (const Attribute& attribute : attributes)
        for (const std::string& value : attribute.values) ldif += ldifLine(attribute.name, value);
    server_->AddLdif(ldif);
    return dn;
}

RunResult DirectoryHostTest::Corvane(std::vector<std::string> args, RunOptions options) const {
    args.insert(args.begin(), {"--db", dbPath.string()});
    options.env.emplace("CORVANE_DB", std::nullopt);
    options.env.emplace("CORVANE_PLUGIN", std::nullopt);
    // Unlike the Commands fixture, a folder set by the caller is kept; only an empty one becomes
    // the test's folder.
    if (options.folder.empty()) options.folder = folder.path();
    return runCorvane(args, options);
}

void DirectoryHostTest::SetText(const std::string& key, const std::string& value) {
    refhost::HostPreferenceStore store(refhost::HostDatabase::Open(dbPath));
    store.WriteText(key, value);
    store.Commit();
}

void DirectoryHostTest::SetFlag(const std::string& key, bool value) {
    refhost::HostPreferenceStore store(refhost::HostDatabase::Open(dbPath));
    store.WriteFlag(key, value);
    store.Commit();
}

// Each call opens the file again, so it sees rows committed by corvane runs that finished.
std::vector<std::pair<std::int64_t, std::string>> DirectoryHostTest::MappingRows() const {
    const auto database = refhost::HostDatabase::Open(dbPath);
    auto select = database->connection().prepare(
        "SELECT PersonNo, LdapId FROM LdapPersonSearch_MappingTable ORDER BY rowid");
    std::vector<std::pair<std::int64_t, std::string>> rows;
    while (select.step()) rows.emplace_back(select.integer(0), select.text(1));
    return rows;
}

int DirectoryHostTest::PersonCount() const {
    const auto database = refhost::HostDatabase::Open(dbPath);
    auto select = database->connection().prepare("SELECT COUNT(*) FROM Persons");
    // COUNT(*) always gives one row, so the single step needs no check.
    select.step();
    return static_cast<int>(select.integer(0));
}

long DirectoryHostTest::ConnectionMark() {
    // slapd logs "conn=<number> op=<n> SRCH base=\"\" ... filter=\"(cn=corv-connection-mark)\"" before it
    // answers; only this function searches with that filter.
    static constexpr const char* kMarkSearch = "filter=\"(cn=corv-connection-mark)\"";
    // Only log text after this length is searched, so marks left by earlier calls are never
    // matched.
    const std::size_t logStart = server_->LogText().size();
    // A base-scope search of the root entry that asks for no attributes ("1.1"), with a 10-second
    // network timeout; its output goes to a file in the server's folder.
    corv::test::Run({"/usr/bin/ldapsearch", "-x", "-H", server_->Uri(), "-b", "", "-s", "base", "-o",
                     "nettimeout=10", "(cn=corv-connection-mark)", "1.1"},
                    server_->Folder() / "connection-mark.log");
    // The line is written before the answer; the wait only covers a log write still on its way to the file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string log = server_->LogText();
    std::size_t at = log.find(kMarkSearch, logStart);
    // Rereads the whole log every 10 ms until the mark appears after logStart, and throws with the
    // log's tail after 10 seconds.
    for (; at == std::string::npos; at = log.find(kMarkSearch, logStart)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("slapd did not log the marking search:\n" + Tail(log));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = server_->LogText();
    }
    const std::size_t lineStart = log.rfind('\n', at) + 1;  // npos + 1 is 0
    const std::size_t number = log.find("conn=", lineStart);
    // The "conn=" must be on the mark's own line, before the filter; otherwise the line is not in
    // the expected form.
    if (number == std::string::npos || number > at)
        throw std::runtime_error("no connection number in slapd's line:\n" + log.substr(lineStart, at - lineStart));
    // stol reads the digits after "conn=" and stops at the next space. With marks 1005 and then
    // 1012, ConnectionsSince gives 1012 - 1005 - 1 = 6.
    return std::stol(log.substr(number + 5));
}

// Exit status, then standard output and standard error under separate headings.
std::string Describe(const RunResult& r) {
    return "status " + std::to_string(r.status) + "\n--- out:\n" + r.out + "\n--- err:\n" + r.err;
}

}  // namespace corv::test
