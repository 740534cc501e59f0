/*
 * Converts attribute values between the bytes or text the server sends and the text that rows
 * carry, and back. FormOfType picks a ValueForm from a syntax OID and the type's names;
 * ValueToText and BinaryFromText dispatch on it to matching writers and readers for hexadecimal,
 * GUID and SID text. Each reader accepts what its writer produces, digits in either case. Binary
 * values whose bytes do not fit the GUID or SID layout are written as hexadecimal, and the GUID
 * and SID readers fall back to hexadecimal when the text lacks a "-" or a leading "S"
 * respectively. Postal Address is only converted towards text.
 */
#include "directory/values/ValueText.h"

#include "host/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace corv {
namespace {

constexpr std::string_view kOctetStringSyntax = "1.3.6.1.4.1.1466.115.121.1.40";
constexpr std::string_view kPostalAddressSyntax = "1.3.6.1.4.1.1466.115.121.1.41";
constexpr std::size_t kGuidBytes = 16;
constexpr std::size_t kSidHeaderBytes = 8;      // revision, count, 6-byte authority
// The authority takes six bytes, so it must stay below 2^48.
constexpr std::uint64_t kSidAuthorityLimit = std::uint64_t{1} << 48;
constexpr std::uint64_t kDecimalAuthorityLimit = std::uint64_t{1} << 32;  // larger ones are written 0x...
constexpr char kDigits[] = "0123456789abcdef";

// Returns -1 for anything that is not a hexadecimal digit; callers reject on a negative result, or
// on a digit at or above their base.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendHexByte(std::string& text, unsigned char byte) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
}

std::string HexText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) AppendHexByte(text, byte);
    return text;
}

// Odd lengths and non-digits give nothing; empty text gives empty bytes. Example "0aFf" gives the
// bytes 0x0a, 0xff.
std::optional<std::string> BytesFromHex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// The GUID's byte positions in the order its text shows them: Data1 (4
// bytes), Data2 and Data3 (2 each) least significant byte first, then the
// last 8 bytes as stored.
constexpr int kGuidTextOrder[kGuidBytes] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::size_t kGuidGroupEnds[] = {4, 6, 8, 10};  // a "-" after these many bytes
constexpr std::size_t kGuidTextLength = 36;

// Needs exactly 16 bytes, which ValueToText checks. A "-" goes before output bytes 4, 6, 8 and 10,
// giving 8-4-4-4-12 digits in 36 characters; stored bytes e0 04 25 3f at positions 0 to 3 come out
// as "3f2504e0".
std::string GuidText(std::string_view bytes) {
    std::string text;
    text.reserve(kGuidTextLength);
    for (std::size_t i = 0; i < kGuidBytes; ++i) {
        if (std::find(std::begin(kGuidGroupEnds), std::end(kGuidGroupEnds), i) != std::end(kGuidGroupEnds))
            text += '-';
        AppendHexByte(text, static_cast<unsigned char>(bytes[kGuidTextOrder[i]]));
    }
    return text;
}

// Accepts only the exact layout GuidText writes: 36 characters with dashes at the same places.
// Storing each byte through kGuidTextOrder undoes the reordering; 32 digits plus 4 dashes make 36,
// so at + 1 never passes the end.
std::optional<std::string> BytesFromGuid(std::string_view text) {
    if (text.size() != kGuidTextLength) return std::nullopt;
    std::string bytes(kGuidBytes, '\0');
    std::size_t at = 0;
    for (std::size_t i = 0; i < kGuidBytes; ++i) {
        if (std::find(std::begin(kGuidGroupEnds), std::end(kGuidGroupEnds), i) != std::end(kGuidGroupEnds)) {
            if (text[at] != '-') return std::nullopt;
            ++at;
        }
        const int high = HexDigit(text[at]);
        const int low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[kGuidTextOrder[i]] = static_cast<char>(high * 16 + low);
        at += 2;
    }
    return bytes;
}

// Byte 1 is the sub-authority count and the size must match it exactly: a count of 5 needs 8 + 4 *
// 5 = 28 bytes.
bool IsSid(std::string_view bytes) {
    if (bytes.size() < kSidHeaderBytes) return false;
    const std::size_t count = static_cast<unsigned char>(bytes[1]);
    return bytes.size() == kSidHeaderBytes + 4 * count;
}

// S-<revision>-<authority>(-<sub-authority>)*: the authority is 48 bits, most
// significant byte first; each sub-authority 32 bits, least significant first.
std::string SidText(std::string_view bytes) {
    // Needs bytes that pass IsSid. Example: 01 01 00 00 00 00 00 05 15 00 00 00 gives revision 1,
    // authority 5 and one sub-authority 0x15, so "S-1-5-21".
    std::string text = "S-" + std::to_string(static_cast<unsigned char>(bytes[0])) + "-";
    std::uint64_t authority = 0;
    for (std::size_t i = 2; i < kSidHeaderBytes; ++i) authority = authority << 8 | static_cast<unsigned char>(bytes[i]);
    // Authorities of 2^32 or more are written as the six bytes' 12 hexadecimal digits, which
    // SidNumber reads back because the authority is parsed with hexAllowed.
    if (authority < kDecimalAuthorityLimit) {
        text += std::to_string(authority);
    } else {
        text += "0x";
        for (std::size_t i = 2; i < kSidHeaderBytes; ++i) AppendHexByte(text, static_cast<unsigned char>(bytes[i]));
    }
    for (std::size_t at = kSidHeaderBytes; at < bytes.size(); at += 4) {
        std::uint32_t sub = 0;
        for (std::size_t i = 4; i-- > 0;) sub = sub << 8 | static_cast<unsigned char>(bytes[at + i]);
        text += "-" + std::to_string(sub);
    }
    return text;
}

// A decimal number below `limit`, or "0x" and hexadecimal digits when `hexAllowed`.
std::optional<std::uint64_t> SidNumber(std::string_view text, std::uint64_t limit, bool hexAllowed) {
    // "0x" needs at least one digit after it; a bare "0x" stays decimal and fails on the "x".
    // Checking against limit after each digit keeps the number below 2^48, so the next
    // multiplication by at most 16 cannot overflow. Signs and empty text give nothing.
    int base = 10;
    if (hexAllowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        number = number * base + digit;
        if (number >= limit) return std::nullopt;
    }
    return number;
}

// Splits on "-", keeping empty parts, so "S-1--5" fails in SidNumber. Example "S-1-5-21" gives 01
// 01 00 00 00 00 00 05 15 00 00 00: revision, count, six authority bytes most significant first,
// then each sub-authority least significant first.
std::optional<std::string> BytesFromSid(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('-', start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    constexpr std::size_t kMaxSubAuthorities = 255;  // the count is one byte
    if (parts.size() < 3 || parts.size() - 3 > kMaxSubAuthorities || (parts[0] != "S" && parts[0] != "s"))
        return std::nullopt;
    const auto revision = SidNumber(parts[1], 256, false);
    const auto authority = SidNumber(parts[2], kSidAuthorityLimit, true);
    if (!revision || !authority) return std::nullopt;
    std::string bytes;
    bytes += static_cast<char>(*revision);
    // The count fits a byte because more than 255 sub-authorities were rejected above; the
    // revision is below 256 for the same reason.
    bytes += static_cast<char>(parts.size() - 3);
    for (int shift = 40; shift >= 0; shift -= 8) bytes += static_cast<char>((*authority >> shift) & 0xff);
    for (std::size_t i = 3; i < parts.size(); ++i) {
        const auto sub = SidNumber(parts[i], kDecimalAuthorityLimit, false);
        if (!sub) return std::nullopt;
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((*sub >> shift) & 0xff);
    }
    return bytes;
}

// The two digits after a backslash that stand for "$" or a backslash (24, 5C in either case).
bool IsEscaped(char high, char low) {
    const int byte = HexDigit(high) * 16 + HexDigit(low);
    return HexDigit(high) >= 0 && HexDigit(low) >= 0 && (byte == '$' || byte == '\\');
}

// RFC 4517's Postal Address: lines separated by "$"; inside a line "\24" is
// "$" and "\5C" is "\" (either case). A "\" that starts neither is kept.
std::string PostalAddressLines(std::string_view value) {
    // Each "$" becomes CR LF; the i + 2 bound ensures both digits exist before the escape is read.
    // Example "St$Suite \242" gives "St", CR LF, "Suite $2".
    std::string lines;
    lines.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '$') {
            lines += "\r\n";
        } else if (c == '\\' && i + 2 < value.size() && IsEscaped(value[i + 1], value[i + 2])) {
            lines += static_cast<char>(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2]));
            i += 2;
        } else {
            lines += c;
        }
    }
    return lines;
}

}  // namespace

ValueForm FormOfType(std::string_view syntaxOid, const std::vector<std::string>& names) {
    syntaxOid = syntaxOid.substr(0, syntaxOid.find('{'));  // a length bound, "{16}", says nothing of the form
    if (syntaxOid == kPostalAddressSyntax) return ValueForm::PostalAddress;
    if (syntaxOid != kOctetStringSyntax) return ValueForm::Text;
    // Any of the type's names decides, compared ignoring ASCII case; the first match wins.
    for (const auto& name : names) {
        if (EqualsIgnoringAsciiCase(name, "objectGUID")) return ValueForm::Guid;
        if (EqualsIgnoringAsciiCase(name, "objectSid")) return ValueForm::Sid;
    }
    return ValueForm::Hex;
}

bool IsBinary(ValueForm form) { return form == ValueForm::Guid || form == ValueForm::Sid || form == ValueForm::Hex; }

// Text falls through to the end and is returned unchanged, as are Postal Address values through
// their own writer.
std::string ValueToText(ValueForm form, std::string_view value) {
    switch (form) {
    case ValueForm::Text: break;
    case ValueForm::PostalAddress: return PostalAddressLines(value);
    case ValueForm::Guid: return value.size() == kGuidBytes ? GuidText(value) : HexText(value);
    case ValueForm::Sid: return IsSid(value) ? SidText(value) : HexText(value);
    case ValueForm::Hex: return HexText(value);
    }
    return std::string(value);
}

// A "-" selects GUID reading, since GuidText always writes dashes and the hexadecimal fallback
// never does. A SID text starts with "S" or "s", neither of which is a hexadecimal digit, so the
// two SID writers' outputs cannot be confused. Text and Postal Address come back exactly as given.
std::optional<std::string> BinaryFromText(ValueForm form, std::string_view text) {
    switch (form) {
    case ValueForm::Text:
    case ValueForm::PostalAddress: break;
    case ValueForm::Guid:
        if (text.find('-') != std::string_view::npos) return BytesFromGuid(text);
        return BytesFromHex(text);
    case ValueForm::Sid:
        if (!text.empty() && (text[0] == 'S' || text[0] == 's')) return BytesFromSid(text);
        return BytesFromHex(text);
    case ValueForm::Hex: return BytesFromHex(text);
    }
    return std::string(text);
}

}  // namespace corv
