#pragma once
// How attribute values whose syntax is not plain text reach the rows, and
// how the text that the rows carry turns back into the value.
//
// - Octet String (binary) values, which are bytes, become text that maps
//   back to the same bytes: objectGUID as a GUID in the form directory tools
//   show ("3f2504e0-4f89-11d3-9a0c-0305e82c3301": the first three groups are
//   stored least significant byte first), objectSid as a security identifier
//   ("S-1-5-21-1004336348-1177238915-682003330-512"), any other binary value
//   as lower-case hexadecimal. Bytes that are no GUID (not 16 of them) or no
//   security identifier are written as hexadecimal too, so every value has
//   a text and every text that was written reads back.
// - Postal Address values ("1 Post St$Suite 2") become their lines joined by
//   CR LF, with "\24" and "\5C" inside a line read as "$" and "\".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corv {

enum class ValueForm {
    Text,           // as the server sends it
    PostalAddress,  // lines separated by "$"
    Guid,           // binary, written as a GUID
    Sid,            // binary, written as a security identifier
    Hex,            // binary, written as hexadecimal
};

// The form of an attribute type's values, from its syntax OID and its names
// (the binary forms of objectGUID and objectSid go by name).
ValueForm FormOfType(std::string_view syntaxOid, const std::vector<std::string>& names);

bool IsBinary(ValueForm form);

// The text of a value as it came from the server (bytes for the binary forms).
// Text values are returned unchanged.
std::string ValueToText(ValueForm form, std::string_view value);

// The bytes of a binary value from its text, or nothing when the text is not
// one that ValueToText writes for `form` (upper- and lower-case digits are
// both read). For a non-binary form the text is the value.
std::optional<std::string> BinaryFromText(ValueForm form, std::string_view text);

}  // namespace corv
