// The result list document of the person search over arbitrary attribute
// values: FindRecords with a directory that answers with up to four entries
// whose unique id, first name, last name and address come from the input
// (text, multi-valued, Null or missing), some of them already imported.
//
// Properties:
//   - a missing attribute or an empty multi-valued one that the search reads
//     fails the whole search with one critical message and no document;
//   - otherwise the document has one Result per entry not imported, in order,
//     with the 21 elements of the template, IsAdult 1, the unlisted ones empty;
//   - it writes out and parses back to the same texts;
//   - PersonNo, FirstName, LastName and Address read back as the value
//     (the first one of a multi-valued attribute) with
//       * every byte that is not valid UTF-8 as U+FFFD, as utf8::repair gives
//         (the client repairs what the directory sends; the document does the
//         same for anything else, so invalid input still gives a document),
//       * the characters XML 1.0 cannot carry dropped (controls other than
//         tab, LF and CR; U+FFFE and U+FFFF),
//       * line ends as an XML parser hands them over (CR LF and lone CR as LF),
//       * nothing at all when what is left is only blanks and line ends, which
//         the document's parser does not keep.
// Values reach the directory either repaired (as the libldap client hands
// them over) or raw, chosen by the input.

#include "FuzzHost.h"
#include "FuzzInput.h"

#include "host/MessageService.h"
#include "host/Utf8.h"
#include "plugin/MIPersonSearch.h"

#include "RecordingMessageService.h"

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corv::fuzz {
namespace {

constexpr const char* kHarness = "result";

constexpr std::array<const char*, 21> kResultChildren = {
    "AttachmentNo", "PersonNo", "Indicators", "IsAdult",    "FirstName",   "MiddleName", "LastName", "Suffix",
    "Address",      "Sex",      "RaceNo",     "DOB",        "Height",      "Weight",     "HairTypeNo",
    "EyesTypeNo",   "BuildTypeNo", "License", "LicState",   "SIDNbr",      "SSN"};

constexpr std::array<const char*, 4> kAttributes = {"sAMAccountName", "givenName", "sn", "streetAddress"};

// One attribute of one entry as the input describes it.
struct Value {
    enum class Kind { Text, Multi, Null, Missing } kind = Kind::Text;
    std::vector<std::string> texts;  // Text: one; Multi: all, maybe none
};

struct Entry {
    bool imported = false;
    std::array<Value, 4> values;
};

// The text the search reads from a value, or nothing when reading it fails.
std::optional<std::string> textOf(const Value& value) {
    switch (value.kind) {
    case Value::Kind::Text: return value.texts[0];
    case Value::Kind::Multi:
        if (value.texts.empty()) return std::nullopt;  // no first value
        return value.texts[0];
    case Value::Kind::Null: return std::string();
    case Value::Kind::Missing: return std::nullopt;  // the name is not in the entry
    }
    return std::nullopt;
}

// Decodes valid UTF-8 (as repair leaves it) into code points.
std::vector<char32_t> decode(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

void encode(std::string& out, char32_t c) { utf8::append(out, c); }

// The Char production of XML 1.0.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::string expectedText(const std::string& value) {
    const std::vector<char32_t> chars = decode(utf8::repair(value));
    std::vector<char32_t> kept;
    for (char32_t c : chars)
        if (isXmlChar(c)) kept.push_back(c);
    std::string out;
    bool onlyBlanks = true;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        char32_t c = kept[i];
        if (c == 0xD) {
            if (i + 1 < kept.size() && kept[i + 1] == 0xA) continue;  // the LF that follows stands for both
            c = 0xA;
        }
        onlyBlanks = onlyBlanks && (c == 0x20 || c == 0x9 || c == 0xA);
        encode(out, c);
    }
    return onlyBlanks ? std::string() : out;
}

// Input: an option byte, then entries separated by record separators. Each
// entry: a byte (bit 0: imported), then four fields for the unique id, first
// name, last name and address; each field is a kind byte (0 text, 1
// multi-valued with its values split by group separators, 2 Null, 3 missing)
// and the value.
//   option bit 0: AddressAttr in use; bit 1: values repaired by the directory
struct Search {
    bool addressInUse = false;
    bool repaired = false;
    std::vector<Entry> entries;
};

Search readSearch(FuzzInput& in) {
    Search s;
    const std::uint8_t options = in.Byte();
    s.addressInUse = options & 0x01;
    s.repaired = options & 0x02;
    while (!in.AtEnd() && s.entries.size() < 4) {
        FuzzInput e(in.Field(kRecordSeparator));
        Entry entry;
        entry.imported = e.Byte() & 0x01;
        for (Value& value : entry.values) {
            FuzzInput f(e.Field(kUnitSeparator));
            const std::uint8_t kind = f.Byte() % 4;
            const std::string rest = f.Rest();
            value.kind = static_cast<Value::Kind>(kind);
            if (value.kind == Value::Kind::Multi) {
                if (!rest.empty()) value.texts = Split(rest, kGroupSeparator);
            } else {
                value.texts = {std::string(rest)};
            }
            if (s.repaired)
                for (std::string& text : value.texts) text = utf8::repair(text);
        }
        s.entries.push_back(std::move(entry));
    }
    return s;
}

std::vector<DirectoryField> rowOf(const Entry& entry) {
    std::vector<DirectoryField> row;
    for (std::size_t i = 0; i < kAttributes.size(); ++i) {
        const Value& value = entry.values[i];
        switch (value.kind) {
        case Value::Kind::Text: row.push_back({kAttributes[i], field_type::WideText, Variant(value.texts[0])}); break;
        case Value::Kind::Multi: {
            Variant::Array values(value.texts.begin(), value.texts.end());
            row.push_back({kAttributes[i], field_type::Variant, Variant(std::move(values))});
            break;
        }
        case Value::Kind::Null: row.push_back({kAttributes[i], field_type::Variant, Variant::null()}); break;
        case Value::Kind::Missing: break;
        }
    }
    return row;
}

// The four texts of each listed entry, or nothing when the search must fail.
std::optional<std::vector<std::array<std::string, 4>>> expectedListing(const Search& s,
                                                                       const std::set<std::string>& imported) {
    std::vector<std::array<std::string, 4>> listed;
    for (const Entry& entry : s.entries) {
        const auto id = textOf(entry.values[0]);
        if (!id) return std::nullopt;
        // An id the list cannot carry unchanged is left out, before anything
        // else is read: it would come back as another key.
        if (expectedText(*id) != *id) continue;
        if (imported.count(*id)) continue;
        std::array<std::string, 4> texts;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto text = textOf(entry.values[i]);
            if (!text) return std::nullopt;
            texts[i] = *text;
        }
        if (s.addressInUse) {
            const auto text = textOf(entry.values[3]);
            if (!text) return std::nullopt;
            texts[3] = *text;
        }
        listed.push_back(texts);
    }
    return listed;
}

void checkDocument(const pugi::xml_document& document, const std::vector<std::array<std::string, 4>>& listed,
                   const char* which) {
    const std::string where = std::string(" (") + which + ")";
    const pugi::xml_node results = document.document_element();
    if (std::string(results.name()) != "Results") Fail(kHarness, "the document element is not Results" + where);
    std::size_t n = 0;
    for (pugi::xml_node result = results.first_child(); result; result = result.next_sibling(), ++n) {
        if (n >= listed.size() || std::string(result.name()) != "Result")
            Fail(kHarness, "the document lists other entries than expected" + where);
        pugi::xml_node child = result.first_child();
        for (const char* name : kResultChildren) {
            if (!child || std::string(child.name()) != name)
                Fail(kHarness, std::string("Result lacks its element ") + name + where);
            std::string expected;
            const std::string element = name;
            if (element == "PersonNo") expected = expectedText(listed[n][0]);
            else if (element == "FirstName") expected = expectedText(listed[n][1]);
            else if (element == "LastName") expected = expectedText(listed[n][2]);
            else if (element == "Address") expected = expectedText(listed[n][3]);
            else if (element == "IsAdult") expected = "1";
            const pugi::xml_node text = child.first_child();
            const bool shape =
                expected.empty() ? !text : text && text.type() == pugi::node_pcdata && !text.next_sibling();
            if (!shape || (text && expected != text.value()))
                Fail(kHarness, element + " reads " + Printable(text ? text.value() : "") + " instead of " +
                                   Printable(expected) + where);
            child = child.next_sibling();
        }
        if (child) Fail(kHarness, "Result has more elements than the template" + where);
    }
    if (n != listed.size()) Fail(kHarness, "the document lists fewer entries than expected" + where);
}

}  // namespace
}  // namespace corv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corv;
    using namespace corv::fuzz;

    FuzzInput in(data, size);
    const Search search = readSearch(in);

    auto prefs = std::make_shared<test::FakePreferenceStore>();
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"ServerAddress", "ldap.example.com"},
                                     {"BaseDN", "dc=example,dc=com"},
                                     {"UniqueIdAttr", kAttributes[0]},
                                     {"FirstNameAttr", kAttributes[1]},
                                     {"LastNameAttr", kAttributes[2]},
                                     {"AddressAttr", search.addressInUse ? kAttributes[3] : ""}})
        prefs->SetText(key, value);
    prefs->SetFlag("IsConfigured", true);
    std::set<std::string> imported;
    for (const Entry& entry : search.entries)
        if (const auto id = textOf(entry.values[0]); id && entry.imported) imported.insert(*id);
    auto host = std::make_shared<test::FakeHostFactory>();
    std::int32_t personNo = 0;
    for (const std::string& id : imported) host->database().AddMappingRow(++personNo, id);
    auto directory = std::make_shared<test::ScriptedDirectoryClient>();
    for (const Entry& entry : search.entries) directory->rows.push_back(rowOf(entry));
    auto params = std::make_shared<test::FakePersonSearchParams>();
    params->lastName = "Smith";
    auto service = messages();
    service->clear();

    MIPersonSearch plugin(host);
    plugin.SetDirectoryClient(directory);
    plugin.Configure(prefs);
    const auto document = plugin.FindRecords(params);

    ExpectSearchChangedNothing(kHarness, *prefs, *host);
    const auto listed = expectedListing(search, imported);
    const auto boxes = service->messages();
    if (!listed) {
        if (document || boxes.size() != 1 || boxes[0].icon != MessageIcon::Critical)
            Fail(kHarness, "an unreadable attribute did not end the search with one critical message");
        return 0;
    }
    for (const auto& box : boxes) Fail(kHarness, "the search showed a message: " + box.text);
    if (!document) Fail(kHarness, "the search gave no document");
    checkDocument(*document, *listed, "as built");

    std::ostringstream written;
    document->save(written, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string xml = written.str();
    pugi::xml_document reread;
    const pugi::xml_parse_result parsed =
        reread.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) Fail(kHarness, std::string("the written document does not parse: ") + parsed.description());
    checkDocument(reread, *listed, "written and parsed again");
    return 0;
}
