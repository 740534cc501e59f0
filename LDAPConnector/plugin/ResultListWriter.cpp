#include "plugin/ResultListWriter.h"

#include "host/Error.h"
#include "host/Utf8.h"
#include "plugin/AttributeText.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

namespace corv {
namespace {

// Characters that XML 1.0 documents cannot carry at all, not even as references.
bool isXmlChar(char32_t c) {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    return c != 0xFFFE && c != 0xFFFF;
}

// The value as XML character data: "&", "<" and ">" as entities, characters
// XML cannot carry dropped (so the result always parses), invalid UTF-8 bytes
// as U+FFFD.
std::string escapeXmlText(std::string value) {
    // Most values need nothing done: printable ASCII without "&", "<" or ">".
    if (std::all_of(value.begin(), value.end(),
                    [](char c) { return c >= 0x20 && c < 0x7f && c != '&' && c != '<' && c != '>'; }))
        return value;
    std::string escaped;
    escaped.reserve(value.size());
    for (std::size_t pos = 0; pos < value.size();) {
        const char32_t c = utf8::next(value, pos);
        switch (c) {
        case U'&': escaped += "&amp;"; break;
        case U'<': escaped += "&lt;"; break;
        case U'>': escaped += "&gt;"; break;
        default:
            if (isXmlChar(c)) utf8::append(escaped, c);
            break;
        }
    }
    return escaped;
}

// True when the parser reads the escaped value back as the value itself:
// printable ASCII ("&", "<" and ">" come back from their entities). Line
// breaks, tabs and other characters are left to the parser, which turns
// CR LF into LF and keeps no text that is blank only.
bool readsAsParsed(const std::string& value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Replaces "$1".."$4" in one pass, so a value that itself holds "$2" stays as it is.
std::string fillPlaceholders(std::string_view xml, const std::array<std::string, 4>& values) {
    std::string out;
    out.reserve(xml.size() + values[0].size() + values[1].size() + values[2].size() + values[3].size());
    std::size_t done = 0;
    for (std::size_t at = xml.find('$'); at != std::string_view::npos; at = xml.find('$', at + 1)) {
        if (at + 1 < xml.size() && xml[at + 1] >= '1' && xml[at + 1] <= '4') {
            out.append(xml.substr(done, at - done));
            out += values[static_cast<std::size_t>(xml[at + 1] - '1')];
            done = at + 2;
            ++at;
        }
    }
    out.append(xml.substr(done));
    return out;
}

}  // namespace

std::string ResultListWriter::EmptyResultsXml() { return "<Results />"; }

std::shared_ptr<pugi::xml_document> ResultListWriter::NewList() {
    auto document = std::make_shared<pugi::xml_document>();
    const std::string empty = EmptyResultsXml();
    if (!document->load_buffer(empty.data(), empty.size(), pugi::parse_default, pugi::encoding_utf8))
        throw Error(errc::InvalidArgument, kRuntimeSource, "The empty result list could not be built.");
    return document;
}

std::string ResultListWriter::ResultXmlTemplate() {
    return std::string("<Result>") +
           "   <AttachmentNo></AttachmentNo>" +
           "   <PersonNo>$1</PersonNo>" +
           "   <Indicators></Indicators>" +
           "   <IsAdult>1</IsAdult>" +
           "   <FirstName>$2</FirstName>" +
           "   <MiddleName></MiddleName>" +
           "   <LastName>$3</LastName>" +
           "   <Suffix></Suffix>" +
           "   <Address>$4</Address>" +
           "   <Sex></Sex>" +
           "   <RaceNo></RaceNo>" +
           "   <DOB></DOB>" +
           "   <Height></Height>" +
           "   <Weight></Weight>" +
           "   <HairTypeNo></HairTypeNo>" +
           "   <EyesTypeNo></EyesTypeNo>" +
           "   <BuildTypeNo></BuildTypeNo>" +
           "   <License></License>" +
           "   <LicState></LicState>" +
           "   <SIDNbr></SIDNbr>" +
           "   <SSN></SSN>" +
           "</Result>";
}

ResultListWriter::ResultListWriter(const PluginSettings& settings) : settings_(settings) {
    const std::string xml = ResultXmlTemplate();
    if (!emptyResult_.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8))
        throw Error(errc::InvalidArgument, kRuntimeSource, "The result template could not be read.");
    std::size_t position = 0;
    for (pugi::xml_node child = emptyResult_.document_element().first_child(); child;
         child = child.next_sibling(), ++position) {
        const std::string_view text = child.text().get();
        if (text.size() == 2 && text[0] == '$' && text[1] >= '1' && text[1] <= '4') {
            placeholderChild_[static_cast<std::size_t>(text[1] - '1')] = position;
            child.remove_child(child.first_child());
        }
    }
}

std::array<std::string, 4> ResultListWriter::Values(const LDAPSearchResult& entry) const {
    const auto text = [&entry](const std::string& attribute) {
        return AttributeValueToText(entry.Attributes().Item(attribute));
    };
    return {
        text(settings_.UniqueIdAttr),
        text(settings_.FirstNameAttr),
        text(settings_.LastNameAttr),
        settings_.AddressAttr.empty() ? std::string() : text(settings_.AddressAttr),
    };
}

pugi::xml_node ResultListWriter::BuildResultNode(const LDAPSearchResult& entry, pugi::xml_document& owner) const {
    const std::array<std::string, 4> values = Values(entry);
    pugi::xml_node results = owner.document_element();
    if (!results) throw Error(errc::InvalidArgument, kRuntimeSource, "The result list has no document element.");
    if (std::all_of(values.begin(), values.end(), readsAsParsed)) return CopyResultNode(values, results);
    return ParseResultNode(values, results);
}

// A copy of the parsed template with the values as the text of their
// elements: what parsing the filled template gives for values that
// readsAsParsed, without the parse.
pugi::xml_node ResultListWriter::CopyResultNode(const std::array<std::string, 4>& values,
                                                pugi::xml_node results) const {
    pugi::xml_node result = results.append_copy(emptyResult_.document_element());
    if (!result) throw std::bad_alloc();
    std::array<pugi::xml_node, 4> holders;
    std::size_t position = 0;
    for (pugi::xml_node child = result.first_child(); child; child = child.next_sibling(), ++position)
        for (std::size_t n = 0; n < holders.size(); ++n)
            if (placeholderChild_[n] == position) holders[n] = child;
    for (std::size_t n = 0; n < values.size(); ++n) {
        // The parser keeps no text that is blank only; readsAsParsed lets no other blank through.
        if (values[n].find_first_not_of(' ') == std::string::npos) continue;
        if (!holders[n].append_child(pugi::node_pcdata).set_value(values[n].c_str())) {
            results.remove_child(result);
            throw std::bad_alloc();
        }
    }
    return result;
}

pugi::xml_node ResultListWriter::ParseResultNode(const std::array<std::string, 4>& values,
                                                 pugi::xml_node results) const {
    std::array<std::string, 4> escaped;
    for (std::size_t n = 0; n < values.size(); ++n) escaped[n] = escapeXmlText(values[n]);
    static const std::string kTemplate = ResultXmlTemplate();
    const std::string xml = fillPlaceholders(kTemplate, escaped);

    // The filled template is parsed straight into the list, as the last child
    // of <Results>: the same element a parse into a document of its own and a
    // deep copy would give, without the second document and the copy. Default
    // options: whitespace-only text between elements is not kept.
    const pugi::xml_node before = results.last_child();
    const pugi::xml_parse_result parsed =
        results.append_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        // A failed parse may have appended part of the result: take it back.
        for (pugi::xml_node node = before ? before.next_sibling() : results.first_child(); node;) {
            const pugi::xml_node next = node.next_sibling();
            results.remove_child(node);
            node = next;
        }
        throw Error(errc::InvalidArgument, kRuntimeSource,
                    std::string("A search result could not be written: ") + parsed.description());
    }
    return results.last_child();
}

bool ResultListWriter::List(const LDAPSearchResult& entry, const std::string& id, pugi::xml_document& list) const {
    const pugi::xml_node node = BuildResultNode(entry, list);
    if (node.child("PersonNo").text().get() == id) return true;
    list.document_element().remove_child(node);
    return false;
}

}  // namespace corv
