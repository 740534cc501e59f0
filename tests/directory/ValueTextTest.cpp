// Values whose syntax is not plain text: binary ids written as text and read
// back, postal addresses as lines, and which attribute types get which form.

#include "directory/openldap/Schema.h"
#include "directory/values/ValueText.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using namespace corv;

namespace {

// Narrows each int to char, so values above 0x7F keep their byte value.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int byte : bytes) text += static_cast<char>(byte);
    return text;
}

// ------------------------------------------------------------------ binary values as text

struct BinaryCase {
    const char* name;
    ValueForm form;
    std::string bytes;
    const char* text;
};

void PrintTo(const BinaryCase& c, std::ostream* out) { *out << c.name; }

class BinaryText : public ::testing::TestWithParam<BinaryCase> {};

// Each case is checked both ways: bytes to text, and that text read back to exactly the same
// bytes.
TEST_P(BinaryText, IsWrittenAndReadBack) {
    const BinaryCase& c = GetParam();
    EXPECT_EQ(ValueToText(c.form, c.bytes), c.text);
    EXPECT_EQ(BinaryFromText(c.form, c.text), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BinaryText,
    ::testing::Values(
        // The first three groups are stored least significant byte first.
        BinaryCase{"GuidAsDirectoryToolsShowIt", ValueForm::Guid,
                   Bytes({0xe0, 0x04, 0x25, 0x3f, 0x89, 0x4f, 0xd3, 0x11, 0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33,
                          0x01}),
                   "3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
        BinaryCase{"GuidOfZeroBytes", ValueForm::Guid, std::string(16, '\0'),
                   "00000000-0000-0000-0000-000000000000"},
        BinaryCase{"GuidValueNotSixteenBytesIsHex", ValueForm::Guid, Bytes({0xff, 0xfe, 0x00, 0x41}), "fffe0041"},
        BinaryCase{"DomainUserSid", ValueForm::Sid,
                   Bytes({0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x15, 0x00, 0x00, 0x00, 0xdc, 0xf4,
                          0xdc, 0x3b, 0x83, 0x3d, 0x2b, 0x46, 0x82, 0x8b, 0xa6, 0x28, 0x00, 0x02, 0x00, 0x00}),
                   "S-1-5-21-1004336348-1177238915-682003330-512"},
        BinaryCase{"BuiltinSid", ValueForm::Sid,
                   Bytes({0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02,
                          0x00, 0x00}),
                   "S-1-5-32-544"},
        BinaryCase{"SidWithoutSubAuthorities", ValueForm::Sid, Bytes({0x01, 0x00, 0, 0, 0, 0, 0, 0x01}), "S-1-1"},
        BinaryCase{"SidAuthorityBeyond32BitsInHex", ValueForm::Sid,
                   Bytes({0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}), "S-1-0x010203040506"},
        BinaryCase{"SidWhoseCountDisagreesIsHex", ValueForm::Sid,
                   Bytes({0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00}),
                   "010200000000000520000000"},
        BinaryCase{"OtherBinaryAsHex", ValueForm::Hex, Bytes({0x00, 0xff, 0x10, 0x7f, 0x80}), "00ff107f80"},
        BinaryCase{"EmptyBinary", ValueForm::Hex, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading accepts upper-case hex digits, and both spellings give the same bytes; every expected
// text that ValueToText writes is lower case.
TEST(BinaryText, UpperCaseDigitsReadAsLowerCase) {
    EXPECT_EQ(BinaryFromText(ValueForm::Guid, "3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
              BinaryFromText(ValueForm::Guid, "3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    EXPECT_EQ(BinaryFromText(ValueForm::Hex, "00FF"), Bytes({0x00, 0xff}));
}

// Every byte string of every length up to 40 (a sliding pattern of all 256
// byte values) reads back from its text, in each binary form; so do
// well-formed SIDs of 0 to 15 sub-authorities.
TEST(BinaryText, EveryValueReadsBackFromItsText) {
    // Lengths 0 to 40 include 16, so the Guid form goes through both its grouped text and its hex
    // form for other lengths.
    for (ValueForm form : {ValueForm::Guid, ValueForm::Sid, ValueForm::Hex}) {
        for (int length = 0; length <= 40; ++length) {
            // Starts 0, 37, ..., 222 give seven patterns per length; byte i is (start + i * 101) %
            // 256, e.g. start 37, i 3 gives 340 % 256 = 84.
            for (int start = 0; start < 256; start += 37) {
                std::string bytes;
                for (int i = 0; i < length; ++i) bytes += static_cast<char>((start + i * 101) % 256);
                EXPECT_EQ(BinaryFromText(form, ValueToText(form, bytes)), bytes)
                    << "form " << static_cast<int>(form) << ", length " << length << ", start " << start;
            }
        }
    }
    for (int count = 0; count <= 15; ++count) {
        // The loop's count goes in the second header byte, and exactly four bytes per count
        // follow, so the length always agrees with the count.
        std::string sid = Bytes({0x01, count, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05});
        for (int i = 0; i < 4 * count; ++i) sid += static_cast<char>(0xff - i * 7);
        const std::string text = ValueToText(ValueForm::Sid, sid);
        // Only the sub-authorities differ between these SIDs, so each text must begin with the
        // same prefix whatever the count.
        EXPECT_EQ(text.substr(0, 5), "S-1-5") << text;
        EXPECT_EQ(BinaryFromText(ValueForm::Sid, text), sid) << text;
    }
}

// A text that must not read as a value of the given form.
struct MalformedCase {
    const char* name;
    ValueForm form;
    const char* text;
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class MalformedKey : public ::testing::TestWithParam<MalformedCase> {};

// A malformed text reads as std::nullopt, with no exception and no partial bytes.
TEST_P(MalformedKey, ReadsAsNoValue) { EXPECT_EQ(BinaryFromText(GetParam().form, GetParam().text), std::nullopt); }

INSTANTIATE_TEST_SUITE_P(
    Texts, MalformedKey,
    ::testing::Values(MalformedCase{"GuidWords", ValueForm::Guid, "not-a-guid"},
                      MalformedCase{"GuidOneDigitShort", ValueForm::Guid, "3f2504e0-4f89-11d3-9a0c-0305e82c330"},
                      MalformedCase{"GuidGroupsMisplaced", ValueForm::Guid, "3f2504e04-f89-11d3-9a0c-0305e82c3301"},
                      MalformedCase{"GuidNonHexDigit", ValueForm::Guid, "3f2504e0-4f89-11d3-9a0c-0305e82c330g"},
                      MalformedCase{"GuidInBraces", ValueForm::Guid, "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"},
                      MalformedCase{"SidLetters", ValueForm::Sid, "S-1-5-abc"},
                      MalformedCase{"SidEmptyPart", ValueForm::Sid, "S-1--5"},
                      MalformedCase{"SidNoAuthority", ValueForm::Sid, "S-1"},
                      MalformedCase{"SidSubAuthorityPast32Bits", ValueForm::Sid, "S-1-5-4294967296"},
                      MalformedCase{"SidRevisionPastAByte", ValueForm::Sid, "S-256-5"},
                      MalformedCase{"SidAuthorityPast48Bits", ValueForm::Sid, "S-1-0x1000000000000"},
                      MalformedCase{"SidSigned", ValueForm::Sid, "S-1-5--21"},
                      MalformedCase{"HexOddLength", ValueForm::Hex, "abc"},
                      MalformedCase{"HexNonDigits", ValueForm::Hex, "zz"},
                      MalformedCase{"HexWithBlank", ValueForm::Hex, "00 ff"}),
    [](const auto& info) { return std::string(info.param.name); });

// The Text form passes through both ways unchanged: neither the escape nor the SID-like text is
// interpreted.
TEST(BinaryText, TextFormsKeepTheirText) {
    EXPECT_EQ(ValueToText(ValueForm::Text, "jsmith$x\\24"), "jsmith$x\\24");
    EXPECT_EQ(BinaryFromText(ValueForm::Text, "S-1-5"), "S-1-5");
}

// ------------------------------------------------------------------ postal addresses

struct PostalCase {
    const char* name;
    const char* value;
    const char* lines;
};

void PrintTo(const PostalCase& c, std::ostream* out) { *out << c.name; }

class PostalAddress : public ::testing::TestWithParam<PostalCase> {};

// "$" separates lines and becomes CR LF; \24 and \5C, in either case, become "$" and "\"; other
// escapes and a cut-off escape stay as written, and empty lines are kept.
TEST_P(PostalAddress, BecomesCrLfLines) {
    EXPECT_EQ(ValueToText(ValueForm::PostalAddress, GetParam().value), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PostalAddress,
    ::testing::Values(PostalCase{"TwoLines", "1 Post St$Suite 2", "1 Post St\r\nSuite 2"},
                      PostalCase{"ThreeLines", "12 Main St$Apt 4$Rear", "12 Main St\r\nApt 4\r\nRear"},
                      PostalCase{"OneLine", "1 Post St", "1 Post St"},
                      PostalCase{"EscapedDollar", "Unit \\24 5$Town", "Unit $ 5\r\nTown"},
                      PostalCase{"EscapedBackslashEitherCase", "A\\5CB\\5cC", "A\\B\\C"},
                      PostalCase{"EmptyLinesCount", "$Second$$", "\r\nSecond\r\n\r\n"},
                      PostalCase{"OtherEscapeKept", "Caf\\41 St", "Caf\\41 St"},
                      PostalCase{"BackslashAtTheEnd", "Street\\5", "Street\\5"},
                      PostalCase{"BlanksAroundDollarKept", "1 Post St $ Suite 2", "1 Post St \r\n Suite 2"},
                      PostalCase{"Utf8Untouched", "Hauptstra\xc3\x9f" "e 1$M\xc3\xbcnchen",
                                 "Hauptstra\xc3\x9f" "e 1\r\nM\xc3\xbcnchen"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ which types get which form

struct FormCase {
    const char* name;
    const char* definition;  // an attributeTypes value as a server publishes it
    ValueForm form;
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

class TypeForm : public ::testing::TestWithParam<FormCase> {};

// postalAddress and binaryBase are added first, so that the SUP cases have a supertype to inherit
// a syntax from.
TEST_P(TypeForm, FollowsTheSyntax) {
    openldap::AttributeSchema schema;
    schema.Add("( 2.5.4.16 NAME 'postalAddress' SYNTAX 1.3.6.1.4.1.1466.115.121.1.41 )");
    schema.Add("( 1.2.3.4.1 NAME 'binaryBase' SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 )");
    schema.Add(GetParam().definition);
    // Every case names its type 'tested', sometimes as a second NAME, so Find must resolve aliases
    // as well as single names.
    const openldap::AttributeType* type = schema.Find("tested");
    ASSERT_NE(type, nullptr);
    // The form follows the syntax, then the name: a Directory String named objectGUID stays Text,
    // and an unknown or self-referring supertype gives Text.
    EXPECT_EQ(schema.FormOf(*type), GetParam().form);
}

INSTANTIATE_TEST_SUITE_P(
    Schema, TypeForm,
    ::testing::Values(
        // Active Directory publishes its ids with the Octet String syntax.
        FormCase{"ObjectGuid",
                 "( 1.2.840.113556.1.4.2 NAME ( 'objectGUID' 'tested' ) SYNTAX '1.3.6.1.4.1.1466.115.121.1.40' "
                 "SINGLE-VALUE )",
                 ValueForm::Guid},
        FormCase{"ObjectSidAnyCase",
                 "( 1.2.840.113556.1.4.146 NAME ( 'OBJECTSID' 'tested' ) SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 )",
                 ValueForm::Sid},
        FormCase{"LengthBound", "( 1.2.3.4.2 NAME ( 'objectGUID' 'tested' ) SYNTAX 1.3.6.1.4.1.1466.115.121.1.40{16} )",
                 ValueForm::Guid},
        FormCase{"OtherOctetString", "( 1.2.3.4.3 NAME 'tested' SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 )",
                 ValueForm::Hex},
        FormCase{"PostalAddress", "( 1.2.3.4.4 NAME 'tested' SYNTAX 1.3.6.1.4.1.1466.115.121.1.41 )",
                 ValueForm::PostalAddress},
        FormCase{"InheritedPostalAddress", "( 1.2.3.4.5 NAME 'tested' SUP postalAddress )", ValueForm::PostalAddress},
        FormCase{"InheritedBinary", "( 1.2.3.4.6 NAME 'tested' SUP binaryBase )", ValueForm::Hex},
        FormCase{"DirectoryStringNamedObjectGuid",
                 "( 1.2.3.4.7 NAME ( 'objectGUID' 'tested' ) SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )", ValueForm::Text},
        FormCase{"UnknownSupertype", "( 1.2.3.4.8 NAME 'tested' SUP missingType )", ValueForm::Text},
        FormCase{"SupertypeOfItself", "( 1.2.3.4.9 NAME 'tested' SUP tested )", ValueForm::Text}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
