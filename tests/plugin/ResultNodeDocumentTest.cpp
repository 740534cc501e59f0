// A result element is the parse of the filled template, deep-copied into the
// list: whatever way it is put there, the list must read byte for byte as if
// each filled template had been parsed into a document of its own and copied,
// with nothing else left in the document.

#include "SearchTestSupport.h"

#include "plugin/AttributeText.h"
#include "plugin/ResultListWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corv::test {
namespace {

// "&", "<" and ">" as entities (the values below need nothing else).
std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string Filled(const std::string& personNo, const std::string& lastName) {
    std::string xml = ResultListWriter::ResultXmlTemplate();
    const auto put = [&xml](const std::string& placeholder, const std::string& value) {
        xml.replace(xml.find(placeholder), placeholder.size(), Escaped(value));
    };
    put("$1", personNo);
    put("$2", "Jo");
    put("$3", lastName);
    put("$4", "1 Main St");
    return xml;
}

std::string Raw(const pugi::xml_document& document) {
    std::ostringstream out;
    document.save(out, "", pugi::format_raw);
    return out.str();
}

// Built both ways: a ResultList over the whole list, as the person search
// builds it, and BuildResultNode for one result at a time.
TEST(ResultNodeDocumentTest, ListReadsAsCopiesOfSeparateParses) {
    const std::vector<std::string> lastNames = {
        "Doe",        "",          "   ",        " \t\r\n ",  "Doe\r\nJr", "Doe\rJr",  "A & B <C>",
        "&#65;&lt;", "]]>",        " padded ",   "Müller",    "$3",        "\n",
    };
    SearchFixture f;
    f.Configure();
    const ResultListWriter writer(f.Settings());
    pugi::xml_document listed;
    pugi::xml_document oneByOne;
    pugi::xml_document expected;
    for (pugi::xml_document* document : {&listed, &oneByOne, &expected})
        ASSERT_TRUE(document->load_string("<Results />"));

    {
        ResultList list(writer, listed);
        int n = 0;
        for (const std::string& lastName : lastNames) {
            const std::string id = "id" + std::to_string(++n);
            const auto entry = Entry({Text("sAMAccountName", id), Text("givenName", "Jo"), Text("sn", lastName),
                                      Text("streetAddress", "1 Main St")});
            list.Append([&entry](const std::string& attribute) {
                return AttributeValueToText(entry->Attributes().Item(attribute));
            });
            writer.BuildResultNode(*entry, oneByOne);

            pugi::xml_document single;
            ASSERT_TRUE(single.load_string(Filled(id, lastName).c_str())) << lastName;
            expected.document_element().append_copy(single.document_element());
        }
    }
    EXPECT_EQ(Raw(listed), Raw(expected));
    EXPECT_EQ(Raw(oneByOne), Raw(expected));
}

}  // namespace
}  // namespace corv::test
