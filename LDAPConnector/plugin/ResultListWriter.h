#pragma once
// The result list the person search hands the host: a <Results> element with
// one <Result> per listed directory entry, in the element order the host's
// person search reads. Four elements are filled from the entry (PersonNo from
// the unique id, FirstName, LastName, Address); the others stay empty, and
// IsAdult is always 1.
//
// A result reads as the parse of the filled template (ResultXmlTemplate, its
// values escaped) would: each value is first turned into the text that parse
// gives (ListedText), then set as the text of its element in a copy of the
// template parsed once.
//
//   ResultListWriter writer(settings);
//   auto list = ResultListWriter::NewList();
//   const std::string id = textOf(settings.UniqueIdAttr);
//   if (ResultListWriter::CanList(id)) writer.BuildResultNode(textOf, *list);

#include "directory/LDAPSearchResult.h"
#include "directory/SearchMemory.h"
#include "plugin/PluginSettings.h"

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corv {

class ResultListWriter {
public:
    // The text of an entry's attribute, by the attribute's name as a setting
    // spells it (as AttributeValueToText reads it).
    using TextOf = std::function<std::string(const std::string& attribute)>;

    // `settings` is read at each call and must outlive the writer.
    explicit ResultListWriter(const PluginSettings& settings);

    // The list with no result: "<Results />".
    static std::string EmptyResultsXml();
    // One result with the placeholders "$1".."$4" for the four filled values.
    static std::string ResultXmlTemplate();
    // A new document holding the empty list.
    static std::shared_ptr<pugi::xml_document> NewList();

    // The text a value has in the list, as an XML parser hands back the
    // escaped value: characters XML cannot carry dropped (controls other than
    // tab, LF and CR; U+FFFE, U+FFFF), invalid UTF-8 as U+FFFD, CR LF and a
    // lone CR as LF, and nothing at all when only blanks and line ends are
    // left (the parser keeps no such text between elements).
    static std::string ListedText(std::string_view value);

    // Whether an entry whose unique id reads `id` may be listed: only when the
    // list carries the id unchanged. The host hands the listed key back to
    // OpenRecord, and a changed key (a control character or CR dropped,
    // blanks only) could open another entry.
    static bool CanList(const std::string& id);

    // A Result element for the entry, appended as the last child of the
    // owner's document element. A failure leaves the list as it was. With
    // `memory`, what the element takes is charged to it first (see
    // SearchMemory.h): a list that would grow past the search's ceiling raises
    // openldap_failure::TooLarge instead.
    pugi::xml_node BuildResultNode(const LDAPSearchResult& entry, pugi::xml_document& owner,
                                   SearchMemory* memory = nullptr) const;
    // The same for an entry read through `textOf`.
    pugi::xml_node BuildResultNode(const TextOf& textOf, pugi::xml_document& owner,
                                   SearchMemory* memory = nullptr) const;

private:
    const PluginSettings& settings_;
    // The template parsed once without its placeholders, and the position
    // among the result's children of the element that holds each of them.
    pugi::xml_document emptyResult_;
    std::array<std::size_t, 4> placeholderChild_{};
};

}  // namespace corv
