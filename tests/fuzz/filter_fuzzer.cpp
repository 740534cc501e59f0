// The person search's LDAP filter under arbitrary criteria.
//
// The criteria come from the input, the attribute settings are fixed valid
// names (which optional ones are in use comes from the input), and the filter
// is taken from the request that reaches a capturing directory through
// FindRecords. Every filter must be
//   - empty exactly when no criterion makes a clause (and then no query runs);
//   - one filter of the shape the person search builds, read by a strict
//     reader of the filter grammar, whose clause values, unescaped, are the
//     criteria after their preparation (masks, state code);
//   - accepted by libldap's own filter encoder, which must read the same
//     clauses: equality, presence or substrings with the same pieces.
// EscapeFilterValue is checked on its own as well: its output holds no raw
// "(", ")" or NUL, only well-formed \XX escapes, and unescapes to the input.

#include "FuzzHost.h"
#include "FuzzInput.h"

#include "directory/LDAPUtils.h"
#include "host/MessageService.h"
#include "plugin/MIPersonSearch.h"

#include "RecordingMessageService.h"

#include <lber.h>
#include <ldap.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// libldap's filter encoder and value unescaper. Exported by libldap 2.5 but
// declared only in its private headers.
extern "C" int ldap_pvt_put_filter(BerElement* ber, const char* str);
extern "C" ber_slen_t ldap_pvt_filter_value_unescape(char* filter);

namespace corv::fuzz {
namespace {

constexpr const char* kHarness = "filter";

// ---------------------------------------------------------------------------
// What the filter should say

struct Clause {
    std::string attribute;
    std::string value;  // after preparation; every "*" is a wildcard
};

struct Criteria {
    test::FakePersonSearchParams params;
    std::vector<Clause> andClauses;
    std::vector<Clause> orClauses;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A numeric mask applied to a value that reads as a whole number (blanks,
// optional sign, digits, blanks): the digits without leading zeros go into the
// "#" positions, the last digit into the last "#"; unfilled leading "#" print
// nothing; extra digits go in front. Any other value is kept as it is.
std::string referenceMask(const std::string& value, std::string_view mask) {
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return value;
    const std::size_t last = value.find_last_not_of(" \t");
    std::string number = value.substr(first, last - first + 1);
    std::string sign;
    if (number[0] == '+' || number[0] == '-') {
        if (number[0] == '-') sign = "-";
        number.erase(0, 1);
    }
    if (number.empty() || !std::all_of(number.begin(), number.end(), isDigit)) return value;
    const std::size_t nonZero = number.find_first_not_of('0');
    number = nonZero == std::string::npos ? std::string() : number.substr(nonZero);

    const std::size_t slots = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), '#'));
    std::string result = sign;
    std::size_t skip = 0;  // leading "#" left empty
    std::size_t next = 0;  // next digit to place
    if (number.size() > slots) {
        result += number.substr(0, number.size() - slots);
        next = number.size() - slots;
    } else {
        skip = slots - number.size();
    }
    for (char m : mask) {
        if (m != '#') {
            result += m;
        } else if (skip > 0) {
            --skip;
        } else {
            result += number[next++];
        }
    }
    return result;
}

// Two or more wildcards in a row say what one says; the filter carries one.
std::string oneWildcardPerRun(std::string value) {
    value.erase(std::unique(value.begin(), value.end(), [](char a, char b) { return a == '*' && b == '*'; }),
                value.end());
    return value;
}

// Input: two option bytes, then the nine criteria as fields.
//   byte 0, bits 0-5: the settings AddressAttr, CityAttr, StateAttr,
//                     PostalCodeAttr, SSNAttr, StudentIDAttr are in use
//   byte 1, bits 0-2: PhoneAttr, Phone2Attr, Phone3Attr are in use
//           bits 3-4: State is a value number as text (0, 3), Null (1), or a
//                     number (2); code table 59 gives the field as the code
//                     of a value number as text, the number's text as the
//                     code of a number
Criteria readCriteria(FuzzInput& in, test::FakePreferenceStore& prefs, test::FakeCodeTableData& codes) {
    const std::uint8_t settings = in.Byte();
    const std::uint8_t more = in.Byte();
    const auto use = [&](const char* key, const char* name, bool inUse) {
        prefs.SetText(key, inUse ? name : "");
        return inUse ? std::string(name) : std::string();
    };
    prefs.SetText("ServerAddress", "ldap.example.com");
    prefs.SetText("BaseDN", "dc=example,dc=com");
    prefs.SetFlag("IsConfigured", true);
    use("UniqueIdAttr", "sAMAccountName", true);
    const std::string first = use("FirstNameAttr", "givenName", true);
    const std::string last = use("LastNameAttr", "sn", true);
    const std::string address = use("AddressAttr", "streetAddress", settings & 0x01);
    const std::string city = use("CityAttr", "l", settings & 0x02);
    const std::string state = use("StateAttr", "st", settings & 0x04);
    const std::string zip = use("PostalCodeAttr", "postalCode", settings & 0x08);
    const std::string ssn = use("SSNAttr", "employeeNumber", settings & 0x10);
    const std::string student = use("StudentIDAttr", "studentID", settings & 0x20);
    const std::string phones[] = {use("PhoneAttr", "telephoneNumber", more & 0x01),
                                  use("Phone2Attr", "facsimileTelephoneNumber", more & 0x02),
                                  use("Phone3Attr", "mobile", more & 0x04)};

    Criteria c;
    test::FakePersonSearchParams& p = c.params;
    p.firstName = in.Field();
    p.lastName = in.Field();
    p.address = in.Field();
    p.city = in.Field();
    const std::string stateText = in.Field();
    const std::int32_t stateNumber = static_cast<std::int32_t>(stateText.size() * 7) - 3;
    std::string stateCode;
    switch ((more >> 3) & 0x3) {
    case 1: p.state = Variant::null(); break;
    case 2:
        p.state = stateNumber;
        stateCode = std::to_string(stateNumber);
        break;
    default:
        p.state = stateText.empty() ? Variant() : Variant(std::to_string(stateNumber));
        stateCode = stateText;
        break;
    }
    codes.Clear(CodeTable::States);
    if (!stateCode.empty()) codes.AddRow(CodeTable::States, stateNumber, stateCode);
    p.zipCode = in.Field();
    p.ssn = in.Field();
    p.studentId = in.Field();
    p.phoneNo = in.Field();

    const auto add = [&](const std::string& attribute, const std::string& value, bool given) {
        if (given) c.andClauses.push_back({attribute, oneWildcardPerRun(value)});
    };
    add(first, p.firstName, !p.firstName.empty());
    add(last, p.lastName, !p.lastName.empty());
    add(address, p.address, !p.address.empty() && !address.empty());
    add(city, p.city, !p.city.empty() && !city.empty());
    add(state, stateCode, !p.state.text().empty() && !state.empty());
    add(zip, p.zipCode, !p.zipCode.empty() && !zip.empty());
    add(ssn, referenceMask(p.ssn, "###-##-####"), !p.ssn.empty() && !ssn.empty());
    add(student, p.studentId, !p.studentId.empty() && !student.empty());
    std::string phone = referenceMask(p.phoneNo, "###-###-####");
    std::replace(phone.begin(), phone.end(), '-', '*');
    phone += '*';
    for (const std::string& attribute : phones)
        if (!p.phoneNo.empty() && !attribute.empty()) c.orClauses.push_back({attribute, oneWildcardPerRun(phone)});
    return c;
}

// ---------------------------------------------------------------------------
// A strict reader of the filter grammar the person search writes:
//   filter = "(" ( "&" 1*filter / "|" 1*filter / item ) ")"
//   item   = attribute "=" value
//   value  = *( any byte but NUL "(" ")" "\" / "\" HEX HEX )
// An item's value comes back as its pieces between unescaped "*".

struct FilterNode {
    enum class Kind { And, Or, Item } kind = Kind::Item;
    std::vector<FilterNode> children;
    std::string attribute;
    std::vector<std::string> pieces;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isUpperHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }

bool isAttributeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == ';' || c == '.';
}

class FilterReader {
public:
    explicit FilterReader(std::string_view text) : text_(text) {}

    std::optional<FilterNode> ReadWhole() {
        auto node = Filter();
        if (!node || pos_ != text_.size()) return std::nullopt;
        return node;
    }

private:
    bool Take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) return ++pos_, true;
        return false;
    }

    std::optional<FilterNode> Filter() {
        if (!Take('(')) return std::nullopt;
        FilterNode node;
        if (Take('&')) {
            node.kind = FilterNode::Kind::And;
        } else if (Take('|')) {
            node.kind = FilterNode::Kind::Or;
        }
        if (node.kind != FilterNode::Kind::Item) {
            while (pos_ < text_.size() && text_[pos_] == '(') {
                auto child = Filter();
                if (!child) return std::nullopt;
                node.children.push_back(std::move(*child));
            }
            if (node.children.empty()) return std::nullopt;
        } else if (!Item(node)) {
            return std::nullopt;
        }
        if (!Take(')')) return std::nullopt;
        return node;
    }

    bool Item(FilterNode& node) {
        while (pos_ < text_.size() && isAttributeChar(text_[pos_])) node.attribute += text_[pos_++];
        if (node.attribute.empty() || !Take('=')) return false;
        node.pieces.emplace_back();
        while (pos_ < text_.size() && text_[pos_] != ')') {
            const char c = text_[pos_++];
            if (c == '\0' || c == '(') return false;
            if (c == '*') {
                node.pieces.emplace_back();
            } else if (c == '\\') {
                if (pos_ + 2 > text_.size()) return false;
                const int high = hexValue(text_[pos_]), low = hexValue(text_[pos_ + 1]);
                if (high < 0 || low < 0) return false;
                node.pieces.back() += static_cast<char>(high * 16 + low);
                pos_ += 2;
            } else {
                node.pieces.back() += c;
            }
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// libldap's reading of the filter: its BER encoding, decoded.

struct BerFilter {
    enum class Kind { And, Or, Equality, Substrings, Present, Other } kind = Kind::Other;
    std::vector<BerFilter> children;
    std::string attribute;
    std::string value;                                    // Equality
    std::vector<std::pair<int, std::string>> substrings;  // Substrings: (0 initial, 1 any, 2 final, value)

    bool operator==(const BerFilter&) const = default;
};

struct Tlv {
    std::uint8_t tag = 0;
    std::string_view content;
};

// One tag-length-value out of DER/BER bytes (definite lengths only).
bool readTlv(std::string_view& in, Tlv& out) {
    if (in.size() < 2) return false;
    out.tag = static_cast<std::uint8_t>(in[0]);
    std::size_t pos = 2;
    std::size_t length = static_cast<std::uint8_t>(in[1]);
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 4 || in.size() < 2 + count) return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<std::uint8_t>(in[pos++]);
    }
    if (in.size() - pos < length) return false;
    out.content = in.substr(pos, length);
    in.remove_prefix(pos + length);
    return true;
}

bool readOctets(std::string_view& in, std::string& out) {
    Tlv tlv;
    if (!readTlv(in, tlv) || tlv.tag != 0x04) return false;
    out = std::string(tlv.content);
    return true;
}

std::optional<BerFilter> decodeFilter(const Tlv& tlv) {
    BerFilter f;
    std::string_view in = tlv.content;
    switch (tlv.tag) {
    case 0xA0:
    case 0xA1:
        f.kind = tlv.tag == 0xA0 ? BerFilter::Kind::And : BerFilter::Kind::Or;
        while (!in.empty()) {
            Tlv child;
            if (!readTlv(in, child)) return std::nullopt;
            auto decoded = decodeFilter(child);
            if (!decoded) return std::nullopt;
            f.children.push_back(std::move(*decoded));
        }
        return f;
    case 0xA3:
        f.kind = BerFilter::Kind::Equality;
        if (!readOctets(in, f.attribute) || !readOctets(in, f.value) || !in.empty()) return std::nullopt;
        return f;
    case 0xA4: {
        f.kind = BerFilter::Kind::Substrings;
        Tlv sequence;
        if (!readOctets(in, f.attribute) || !readTlv(in, sequence) || sequence.tag != 0x30 || !in.empty())
            return std::nullopt;
        std::string_view items = sequence.content;
        while (!items.empty()) {
            Tlv item;
            if (!readTlv(items, item) || item.tag < 0x80 || item.tag > 0x82) return std::nullopt;
            f.substrings.emplace_back(item.tag - 0x80, std::string(item.content));
        }
        return f;
    }
    case 0x87:
        f.kind = BerFilter::Kind::Present;
        f.attribute = std::string(in);
        return f;
    default:
        return f;  // Other: a filter type the person search never means
    }
}

// libldap's reading of the filter text, or nothing when libldap refuses it.
std::optional<BerFilter> libldapReading(const std::string& filter) {
    std::unique_ptr<BerElement, void (*)(BerElement*)> ber(ber_alloc_t(LBER_USE_DER),
                                                             [](BerElement* b) { ber_free(b, 1); });
    if (!ber) Fail(kHarness, "ber_alloc_t failed");
    if (ldap_pvt_put_filter(ber.get(), filter.c_str()) != 0) return std::nullopt;
    berval flat{};
    if (ber_flatten2(ber.get(), &flat, 0) != 0) Fail(kHarness, "ber_flatten2 failed");
    std::string_view bytes(flat.bv_val, flat.bv_len);
    Tlv top;
    if (!readTlv(bytes, top) || !bytes.empty()) Fail(kHarness, "libldap wrote BER that does not decode");
    auto decoded = decodeFilter(top);
    if (!decoded) Fail(kHarness, "libldap wrote a filter that does not decode");
    return decoded;
}

// The clause as libldap must read it.
BerFilter expectedReading(const Clause& clause) {
    BerFilter f;
    f.attribute = clause.attribute;
    const std::vector<std::string> pieces = Split(clause.value, '*');
    if (pieces.size() == 1) {
        f.kind = BerFilter::Kind::Equality;
        f.value = pieces[0];
    } else if (pieces.size() == 2 && pieces[0].empty() && pieces[1].empty()) {
        f.kind = BerFilter::Kind::Present;
    } else {
        f.kind = BerFilter::Kind::Substrings;
        if (!pieces.front().empty()) f.substrings.emplace_back(0, pieces.front());
        for (std::size_t i = 1; i + 1 < pieces.size(); ++i) f.substrings.emplace_back(1, pieces[i]);
        if (!pieces.back().empty()) f.substrings.emplace_back(2, pieces.back());
    }
    return f;
}

// ---------------------------------------------------------------------------
// Checks

void checkEscape(std::string_view raw) {
    const std::string escaped = EscapeFilterValue(raw);
    std::string decoded;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '(' || c == ')' || c == '\0')
            Fail(kHarness, "EscapeFilterValue left a raw ( ) or NUL: " + Printable(escaped));
        if (c != '\\') {
            decoded += c;
            continue;
        }
        if (i + 2 >= escaped.size() || !isUpperHex(escaped[i + 1]) || !isUpperHex(escaped[i + 2]))
            Fail(kHarness, "EscapeFilterValue wrote a broken escape: " + Printable(escaped));
        decoded += static_cast<char>(hexValue(escaped[i + 1]) * 16 + hexValue(escaped[i + 2]));
        i += 2;
    }
    if (decoded != raw) Fail(kHarness, "EscapeFilterValue does not unescape to its input: " + Printable(escaped));

    // libldap reads a value without wildcards back to the same bytes.
    if (raw.find('*') == std::string_view::npos) {
        std::string buffer = escaped;
        const ber_slen_t length = ldap_pvt_filter_value_unescape(buffer.data());
        if (length < 0 || std::string_view(buffer.data(), static_cast<std::size_t>(length)) != raw)
            Fail(kHarness, "libldap unescapes the escaped value differently: " + Printable(escaped));
    }
}

void checkItem(const FilterNode& node, const Clause& clause, const std::string& filter) {
    if (node.kind != FilterNode::Kind::Item || node.attribute != clause.attribute ||
        node.pieces != Split(clause.value, '*')) {
        Fail(kHarness, "clause of " + clause.attribute + " does not read back as " + Printable(clause.value) +
                           " in " + Printable(filter));
    }
}

void checkShape(const FilterNode& root, const Criteria& c, const std::string& filter) {
    const auto checkOrPart = [&](const FilterNode& node) {
        if (c.orClauses.size() == 1) return checkItem(node, c.orClauses[0], filter);
        if (node.kind != FilterNode::Kind::Or || node.children.size() != c.orClauses.size())
            Fail(kHarness, "the phone clauses are not one OR group: " + Printable(filter));
        for (std::size_t i = 0; i < c.orClauses.size(); ++i) checkItem(node.children[i], c.orClauses[i], filter);
    };
    if (c.andClauses.empty()) return checkOrPart(root);
    const std::size_t expected = c.andClauses.size() + (c.orClauses.empty() ? 0 : 1);
    if (root.kind != FilterNode::Kind::And || root.children.size() != expected)
        Fail(kHarness, "the filter is not one AND group of the clauses: " + Printable(filter));
    for (std::size_t i = 0; i < c.andClauses.size(); ++i) checkItem(root.children[i], c.andClauses[i], filter);
    if (!c.orClauses.empty()) checkOrPart(root.children.back());
}

BerFilter expectedLibldapReading(const Criteria& c) {
    const auto group = [](BerFilter::Kind kind, const std::vector<Clause>& clauses) {
        BerFilter f;
        f.kind = kind;
        for (const Clause& clause : clauses) f.children.push_back(expectedReading(clause));
        return f;
    };
    BerFilter orPart = c.orClauses.size() == 1 ? expectedReading(c.orClauses[0])
                                               : group(BerFilter::Kind::Or, c.orClauses);
    if (c.andClauses.empty()) return orPart;
    BerFilter all = group(BerFilter::Kind::And, c.andClauses);
    if (!c.orClauses.empty()) all.children.push_back(std::move(orPart));
    return all;
}

}  // namespace
}  // namespace corv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corv;
    using namespace corv::fuzz;

    checkEscape(std::string_view(reinterpret_cast<const char*>(data), size));

    FuzzInput in(data, size);
    auto prefs = std::make_shared<test::FakePreferenceStore>();
    auto host = std::make_shared<test::FakeHostFactory>();
    const Criteria criteria = readCriteria(in, *prefs, host->codeTables());
    auto directory = std::make_shared<test::ScriptedDirectoryClient>();
    auto service = messages();
    service->clear();

    MIPersonSearch plugin(host);
    plugin.SetDirectoryClient(directory);
    plugin.Configure(prefs);
    const auto document = plugin.FindRecords(std::make_shared<test::FakePersonSearchParams>(criteria.params));

    for (const auto& box : service->messages()) Fail(kHarness, "the search showed a message: " + box.text);
    ExpectSearchChangedNothing(kHarness, *prefs, *host);
    const bool anyClause = !criteria.andClauses.empty() || !criteria.orClauses.empty();
    if (!anyClause) {
        if (!directory->requests.empty() || document) Fail(kHarness, "a search ran without any criterion");
        return 0;
    }
    // The directory is empty: the search, then the one read of its base entry.
    if (directory->requests.size() != 2 || directory->requests[1].scope != DirectoryScope::Base)
        Fail(kHarness, "the search did not send one request and then read the base entry");
    if (!document || !document->document_element() || document->document_element().first_child())
        Fail(kHarness, "an empty directory did not give the bare result list");

    const std::string& filter = directory->requests[0].filter;
    const auto root = FilterReader(filter).ReadWhole();
    if (!root) Fail(kHarness, "the filter does not read as one filter: " + Printable(filter));
    checkShape(*root, criteria, filter);

    const auto reading = libldapReading(filter);
    if (!reading) Fail(kHarness, "libldap refuses the filter: " + Printable(filter));
    if (!(*reading == expectedLibldapReading(criteria)))
        Fail(kHarness, "libldap reads other clauses than the criteria gave: " + Printable(filter));
    return 0;
}
