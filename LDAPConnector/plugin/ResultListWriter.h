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
// template, parsed once into the list's own document (ResultList).
//
//   ResultListWriter writer(settings);
//   auto document = ResultListWriter::NewList();
//   {
//       ResultList list(writer, *document);
//       for each entry: if (ResultListWriter::CanList(id)) list.Append(textOf);
//   }  // the list's template leaves the document here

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
    // owner's document element (a ResultList of one). A failure leaves the
    // list as it was. With `memory`, what the element takes is charged to it
    // first (see SearchMemory.h): a list that would grow past the search's
    // ceiling raises openldap_failure::TooLarge instead.
    pugi::xml_node BuildResultNode(const LDAPSearchResult& entry, pugi::xml_document& owner,
                                   SearchMemory* memory = nullptr) const;

private:
    friend class ResultList;

    // The four texts of a result as the list holds them, in placeholder order
    // ("$1".."$4"); every read is done before the list is touched.
    std::array<std::string, 4> ListedValues(const TextOf& textOf) const;

    const PluginSettings& settings_;
    // The position among the result's children of the element that holds
    // each placeholder.
    std::array<std::size_t, 4> placeholderChild_{};
};

// A result list in the making, over a document holding "<Results />". The
// template is parsed once into the document itself, beside <Results>: copies
// within one document share their element names with the template, where
// copies from another document would each hold their own. The template
// leaves the document with the ResultList, so the writer and the document
// must outlive it, and the document must not be handed on before.
class ResultList {
public:
    // With `memory`, each result is charged to it before it is added.
    ResultList(const ResultListWriter& writer, pugi::xml_document& document, SearchMemory* memory = nullptr);
    ~ResultList();
    ResultList(const ResultList&) = delete;
    ResultList& operator=(const ResultList&) = delete;

    // A Result element for the entry read through `textOf`, appended as the
    // last child of <Results>. A failure (the memory ceiling among them)
    // leaves the list as it was.
    pugi::xml_node Append(const ResultListWriter::TextOf& textOf);

private:
    const ResultListWriter& writer_;
    pugi::xml_document& document_;
    SearchMemory* memory_;
    pugi::xml_node results_;
    pugi::xml_node template_;
};

}  // namespace corv
