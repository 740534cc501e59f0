#pragma once
// A small BER writer and reader for the scripted LDAP servers of the tests:
// just what LDAP messages need (definite lengths, integers, octet strings,
// constructed elements). Bytes are kept in std::string.
//
//   std::string entry = ber::Message(id, ber::Constructed(ber::kSearchEntry,
//       ber::OctetString("cn=x") + ber::Sequence(ber::Attribute("cn", {"x"}))));

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corv::test::ber {

// LDAP protocol operations (RFC 4511), as BER tags.
inline constexpr std::uint8_t kBindRequest = 0x60;
inline constexpr std::uint8_t kBindResponse = 0x61;
inline constexpr std::uint8_t kUnbindRequest = 0x42;
inline constexpr std::uint8_t kSearchRequest = 0x63;
inline constexpr std::uint8_t kSearchEntry = 0x64;
inline constexpr std::uint8_t kSearchDone = 0x65;
inline constexpr std::uint8_t kSearchReference = 0x73;
inline constexpr std::uint8_t kAbandonRequest = 0x50;
inline constexpr std::uint8_t kExtendedResponse = 0x78;
inline constexpr std::uint8_t kControls = 0xA0;  // [0] after the operation

inline constexpr std::uint8_t kInteger = 0x02;
inline constexpr std::uint8_t kOctetString = 0x04;
inline constexpr std::uint8_t kEnumerated = 0x0A;
inline constexpr std::uint8_t kSequence = 0x30;
inline constexpr std::uint8_t kSet = 0x31;

// The length octets of a definite length: short form below 128, else long form.
std::string Length(std::size_t length);
// Tag and length, for content that follows separately.
std::string Header(std::uint8_t tag, std::size_t contentLength);
// Tag, length, content.
std::string Tlv(std::uint8_t tag, std::string_view content);
std::string Integer(std::int64_t value, std::uint8_t tag = kInteger);
std::string OctetString(std::string_view bytes, std::uint8_t tag = kOctetString);
std::string Sequence(std::string_view content);

// LDAPMessage: the id, the operation, and controls when given (already encoded).
std::string Message(std::int64_t id, std::string_view operation, std::string_view controls = {});
// LDAPResult inside an operation: code, matched DN, diagnostic message.
std::string Result(std::uint8_t operation, int code, std::string_view matchedDN = {},
                   std::string_view diagnostic = {});
// PartialAttribute: a description and its values.
std::string Attribute(std::string_view description, const std::vector<std::string>& values);
// SearchResultEntry: the DN and its attributes (each made by Attribute).
std::string Entry(std::string_view dn, const std::vector<std::string>& attributes);
// A message holding an entry with one attribute, up to where the attribute's
// SET of values begins: send these bytes, then the SET (Tlv(kSet, ...)), so
// that huge values are encoded once and sent many times without a copy.
std::string EntryUpToValues(std::int64_t id, std::string_view dn, std::string_view description,
                            std::size_t valueSetBytes);
// The SET of an attribute's values.
std::string ValueSet(const std::vector<std::string>& values);
// The controls of a search result that pages: the paged results control with `cookie`.
std::string PagedResultsControl(std::string_view cookie);

// One element as read: its tag and where its content lies.
struct Element {
    std::uint8_t tag = 0;
    std::size_t contentAt = 0;  // offset of the content in the bytes read
    std::size_t length = 0;
    std::size_t end() const { return contentAt + length; }
};

// The element at `at`, when its tag, length and content are all there.
std::optional<Element> Read(std::string_view bytes, std::size_t at);
// The value of an integer element.
std::int64_t IntegerValue(std::string_view bytes, const Element& element);

}  // namespace corv::test::ber
