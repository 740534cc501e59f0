/*
 * Builds the person search's result list in a pugixml document. The writer parses the result
 * template once to learn which child element holds each of the four placeholders. A ResultList
 * then parses a placeholder-free copy of the template into the list's own document and appends one
 * copy per entry, setting the four ListedText values at the recorded positions. Each Append
 * charges memory and reads every value before it touches the list, so a failure leaves the list as
 * it was.
 */
#include "plugin/ResultListWriter.h"

#include "host/Error.h"
#include "host/Utf8.h"
#include "plugin/AttributeText.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <string_view>

namespace corv {
namespace {

// Characters that XML 1.0 documents cannot carry at all, not even as references.
bool isXmlChar(char32_t c) {
    if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
    return c != 0xFFFE && c != 0xFFFF;
}

bool isPrintableAscii(char c) { return c >= 0x20 && c < 0x7f; }

// What one Result element takes in the list beside its values: 100,000
// results of ordinary people make a list of about 180 MB.
constexpr std::size_t kResultElementBytes = 2048;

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
    pugi::xml_document parsed;
    if (!parsed.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8))
        throw Error(errc::InvalidArgument, kRuntimeSource, "The result template could not be read.");
    std::size_t position = 0;
    // The default parse keeps no whitespace between the template's elements, so only elements are
    // counted: PersonNo is child 1, FirstName 4, LastName 6 and Address 8, which gives
    // placeholderChild_ = {1, 4, 6, 8}.
    for (pugi::xml_node child = parsed.document_element().first_child(); child;
         child = child.next_sibling(), ++position) {
        const std::string_view text = child.text().get();
        if (text.size() == 2 && text[0] == '$' && text[1] >= '1' && text[1] <= '4')
            placeholderChild_[static_cast<std::size_t>(text[1] - '1')] = position;
    }
}

std::string ResultListWriter::ListedText(std::string_view value) {
    std::string text;
    // Printable ASCII needs no change, so the character loop runs only for values with control
    // characters or non-ASCII bytes.
    if (std::all_of(value.begin(), value.end(), isPrintableAscii)) {
        text.assign(value);  // most values: nothing to drop or change
    } else {
        text.reserve(value.size());
        bool afterCr = false;  // an LF after a CR, with only dropped characters between, is part of one line end
        for (std::size_t pos = 0; pos < value.size();) {
            const char32_t c = utf8::next(value, pos);
            if (!isXmlChar(c)) continue;
            // "a\r\nb" and "a\r\x01\nb" both become "a\nb": the CR is written as LF, and an LF
            // that follows it with only dropped characters between is skipped.
            if (c == U'\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == U'\r';
            utf8::append(text, afterCr ? U'\n' : c);
        }
    }
    // A value such as " \r\n" is first reduced to " \n" and then cleared, so its element gets no
    // text node.
    if (text.find_first_not_of(" \t\n") == std::string::npos) text.clear();
    return text;
}

// "A\tB" is listable because a tab is kept, while "A\rB" lists as "A\nB" and is refused.
bool ResultListWriter::CanList(const std::string& id) { return ListedText(id) == id; }

// Only the address is skipped when its setting is empty; the id and both names always go through
// textOf.
std::array<std::string, 4> ResultListWriter::ListedValues(const TextOf& textOf) const {
    return {
        ListedText(textOf(settings_.UniqueIdAttr)),
        ListedText(textOf(settings_.FirstNameAttr)),
        ListedText(textOf(settings_.LastNameAttr)),
        settings_.AddressAttr.empty() ? std::string() : ListedText(textOf(settings_.AddressAttr)),
    };
}

pugi::xml_node ResultListWriter::BuildResultNode(const LDAPSearchResult& entry, pugi::xml_document& owner,
                                                 SearchMemory* memory) const {
    // The temporary ResultList parses the template into the owner's document and removes it again
    // when this statement ends.
    return ResultList(*this, owner, memory).Append(
        [&entry](const std::string& attribute) { return AttributeValueToText(entry.Attributes().Item(attribute)); });
}

ResultList::ResultList(const ResultListWriter& writer, pugi::xml_document& document, SearchMemory* memory)
    : writer_(writer), document_(document), memory_(memory), results_(document.document_element()) {
    if (!results_) throw Error(errc::InvalidArgument, kRuntimeSource, "The result list has no document element.");
    // Parsed without the placeholders, whose elements are then empty.
    std::string xml = ResultListWriter::ResultXmlTemplate();
    // Each "$" is erased with the digit after it, so "<PersonNo>$1</PersonNo>" becomes
    // "<PersonNo></PersonNo>" and the element positions match those the writer recorded.
    for (std::size_t at = xml.find('$'); at != std::string::npos; at = xml.find('$', at)) xml.erase(at, 2);
    const pugi::xml_node before = document_.last_child();
    // Comparing the last child catches a buffer that parses but adds no node, which would
    // otherwise make an existing node the template.
    if (!document_.append_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8) ||
        document_.last_child() == before)
        throw Error(errc::InvalidArgument, kRuntimeSource, "The result template could not be read.");
    template_ = document_.last_child();
}

ResultList::~ResultList() { document_.remove_child(template_); }

pugi::xml_node ResultList::Append(const ResultListWriter::TextOf& textOf) {
    const std::array<std::string, 4> values = writer_.ListedValues(textOf);
    if (memory_) {
        // For the values "42", "Ann", "Lee" and "" the charge is 2048 + 8 = 2056 bytes, made
        // before the list changes so that a ceiling error leaves it untouched.
        std::size_t bytes = kResultElementBytes;
        for (const std::string& value : values) bytes += value.size();
        memory_->Charge(bytes, "the result list");
    }
    const pugi::xml_node result = results_.append_copy(template_);
    if (!result) throw std::bad_alloc();
    std::size_t position = 0;
    for (pugi::xml_node child = result.first_child(); child; child = child.next_sibling(), ++position) {
        for (std::size_t n = 0; n < values.size(); ++n) {
            // An empty text is no text node at all, as the parse of an empty element gives.
            if (writer_.placeholderChild_[n] != position || values[n].empty()) continue;
            if (!child.text().set(values[n].c_str())) {
                // The half-filled result is removed before the throw, so the list keeps only
                // complete results.
                results_.remove_child(result);
                throw std::bad_alloc();
            }
        }
    }
    return result;
}

}  // namespace corv
