#pragma once
// The result list the person search hands the host: a <Results> element with
// one <Result> per listed directory entry, in the element order the host's
// person search reads. Four elements are filled from the entry (PersonNo from
// the unique id, FirstName, LastName, Address); the others stay empty, and
// IsAdult is always 1.
//
//   ResultListWriter writer(settings);
//   auto list = ResultListWriter::NewList();
//   writer.List(entry, id, *list);

#include "directory/LDAPSearchResult.h"
#include "plugin/PluginSettings.h"

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace corv {

class ResultListWriter {
public:
    // `settings` is read at each call and must outlive the writer.
    explicit ResultListWriter(const PluginSettings& settings);

    // The list with no result: "<Results />".
    static std::string EmptyResultsXml();
    // One result with the placeholders "$1".."$4" for the four filled values.
    static std::string ResultXmlTemplate();
    // A new document holding the empty list.
    static std::shared_ptr<pugi::xml_document> NewList();

    // A Result element for the entry, appended as the last child of the
    // owner's document element. Values are written as XML text; characters XML
    // cannot carry are dropped, so the list always parses. A failure leaves
    // the list as it was.
    pugi::xml_node BuildResultNode(const LDAPSearchResult& entry, pugi::xml_document& owner) const;

    // Lists the entry whose unique id reads `id`, unless the document cannot
    // carry that id unchanged (a control character, a CR, only blanks): the
    // host hands the listed key back to OpenRecord, and a changed key could
    // open another entry. True when the entry was listed.
    bool List(const LDAPSearchResult& entry, const std::string& id, pugi::xml_document& list) const;

private:
    // The four values in placeholder order ("$1".."$4"), as the entry reads.
    std::array<std::string, 4> Values(const LDAPSearchResult& entry) const;
    // The element as copies of the template's parse with the values set as
    // text, where that is sure to read as the parse of the filled template.
    pugi::xml_node CopyResultNode(const std::array<std::string, 4>& values, pugi::xml_node results) const;
    pugi::xml_node ParseResultNode(const std::array<std::string, 4>& values, pugi::xml_node results) const;

    const PluginSettings& settings_;
    // The template parsed once without its placeholders, and the position
    // among the result's children of the element that holds each of them.
    pugi::xml_document emptyResult_;
    std::array<std::size_t, 4> placeholderChild_{};
};

}  // namespace corv
