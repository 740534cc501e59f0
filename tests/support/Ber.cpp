/*
 * Builds BER-encoded LDAP messages as byte strings for scripted test servers, and reads single
 * elements back. The writers compose from the inside out: Length makes the definite-length octets,
 * Header puts a tag in front, Tlv appends the content, and each LDAP helper nests Tlv calls, so
 * every outer length is measured from inner bytes that are already encoded. EntryUpToValues
 * instead works out every enclosing length by arithmetic, so the value SET can follow as separate
 * bytes. Read and IntegerValue parse one element at an offset, and Read returns nullopt when the
 * bytes run short.
 */
#include "Ber.h"

namespace corv::test::ber {

std::string Length(std::size_t length) {
    // Short form is a single octet holding the length, e.g. 5 gives 0x05.
    if (length < 0x80) return std::string(1, static_cast<char>(length));
    std::string octets;
    // Long form stores the length big-endian with no leading zero octets, e.g. 300 gives 0x01
    // 0x2C, and the next line prefixes 0x82.
    for (; length > 0; length >>= 8) octets.insert(octets.begin(), static_cast<char>(length & 0xFF));
    return static_cast<char>(0x80 | octets.size()) + octets;
}

std::string Header(std::uint8_t tag, std::size_t contentLength) {
    return static_cast<char>(tag) + Length(contentLength);
}

std::string Tlv(std::uint8_t tag, std::string_view content) {
    std::string out = Header(tag, content.size());
    out += content;
    return out;
}

std::string Integer(std::int64_t value, std::uint8_t tag) {
    std::string content;
    // Takes octets from low to high, inserting each at the front, until what remains is only sign
    // extension (0 or -1). The do-while gives zero one 0x00 octet.
    do {
        content.insert(content.begin(), static_cast<char>(value & 0xFF));
        value >>= 8;
    } while (value != 0 && value != -1);
    // The sign bit of the first octet must tell the sign.
    const bool negative = value < 0;
    // E.g. 128 leaves the single octet 0x80, which would read as negative, so 0x00 goes in front.
    // For -129 the loop leaves 0x7F with value -1, so 0xFF goes in front, giving FF 7F.
    if (!negative && (content.front() & 0x80)) content.insert(content.begin(), '\0');
    if (negative && !(content.front() & 0x80)) content.insert(content.begin(), '\xFF');
    return Tlv(tag, content);
}

std::string OctetString(std::string_view bytes, std::uint8_t tag) { return Tlv(tag, bytes); }

std::string Sequence(std::string_view content) { return Tlv(kSequence, content); }

std::string Message(std::int64_t id, std::string_view operation, std::string_view controls) {
    std::string content = Integer(id);
    content += operation;
    // Empty controls leave out the [0] element entirely rather than sending an empty one.
    if (!controls.empty()) content += Tlv(kControls, controls);
    return Sequence(content);
}

std::string Result(std::uint8_t operation, int code, std::string_view matchedDN, std::string_view diagnostic) {
    // The matched DN and the diagnostic are always encoded, as zero-length octet strings (04 00)
    // when not given.
    return Tlv(operation, Integer(code, kEnumerated) + OctetString(matchedDN) + OctetString(diagnostic));
}

std::string ValueSet(const std::vector<std::string>& values) {
    std::string set;
    for (const std::string& value : values) set += OctetString(value);
    return Tlv(kSet, set);
}

std::string Attribute(std::string_view description, const std::vector<std::string>& values) {
    return Sequence(OctetString(description) + ValueSet(values));
}

// Every enclosing length is computed from valueSetBytes, so the caller must send exactly that many
// SET bytes afterwards. E.g. description "cn" encodes as 4 bytes, and with valueSetBytes 10 the
// attribute SEQUENCE gets length 14.
std::string EntryUpToValues(std::int64_t id, std::string_view dn, std::string_view description,
                            std::size_t valueSetBytes) {
    const std::string name = OctetString(description);
    const std::size_t attribute = name.size() + valueSetBytes;
    const std::string attributeHeader = Header(kSequence, attribute);
    const std::size_t attributes = attributeHeader.size() + attribute;
    const std::string attributesHeader = Header(kSequence, attributes);
    const std::string entryDN = OctetString(dn);
    const std::size_t entry = entryDN.size() + attributesHeader.size() + attributes;
    const std::string entryHeader = Header(kSearchEntry, entry);
    const std::string messageId = Integer(id);
    return Header(kSequence, messageId.size() + entryHeader.size() + entry) + messageId + entryHeader + entryDN +
           attributesHeader + attributeHeader + name;
}

std::string Entry(std::string_view dn, const std::vector<std::string>& attributes) {
    std::string list;
    for (const std::string& attribute : attributes) list += attribute;
    return Tlv(kSearchEntry, OctetString(dn) + Sequence(list));
}

std::string PagedResultsControl(std::string_view cookie) {
    constexpr std::string_view kPagedResultsOid = "1.2.840.113556.1.4.319";
    // The control value is itself an encoded SEQUENCE of a size of 0 and the cookie, carried
    // inside an OCTET STRING.
    const std::string value = Sequence(Integer(0) + OctetString(cookie));
    return Sequence(OctetString(kPagedResultsOid) + OctetString(value));
}

std::optional<Element> Read(std::string_view bytes, std::size_t at) {
    // Needs at least the tag and the first length octet.
    if (at + 2 > bytes.size()) return std::nullopt;
    Element element{static_cast<std::uint8_t>(bytes[at]), at + 2, static_cast<std::uint8_t>(bytes[at + 1])};
    if (element.length & 0x80) {
        const std::size_t octets = element.length & 0x7F;
        // Refuses more length octets than a size_t can hold, so the shifts below drop no bits, and
        // also length octets that would run past the end.
        if (octets > sizeof(std::size_t) || at + 2 + octets > bytes.size()) return std::nullopt;
        element.length = 0;
        for (std::size_t i = 0; i < octets; ++i)
            element.length = (element.length << 8) | static_cast<std::uint8_t>(bytes[at + 2 + i]);
        element.contentAt += octets;
    }
    // Compares against the bytes that remain instead of adding to contentAt, so a huge declared
    // length cannot wrap around.
    if (element.length > bytes.size() - element.contentAt) return std::nullopt;
    return element;
}

std::int64_t IntegerValue(std::string_view bytes, const Element& element) {
    // Starts at -1 when the first content bit is set, so the octets shifted in stay sign-extended.
    // E.g. FF 7F goes -1, -1, -129. The shift is done unsigned, and empty content gives 0.
    std::int64_t value = element.length > 0 && (bytes[element.contentAt] & 0x80) ? -1 : 0;
    for (std::size_t i = 0; i < element.length; ++i)
        value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 8) |
                static_cast<std::uint8_t>(bytes[element.contentAt + i]);
    return value;
}

}  // namespace corv::test::ber
