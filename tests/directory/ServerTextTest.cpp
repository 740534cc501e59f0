// Text from the server is shown, never obeyed: what ServerText makes of it,
// and that the failure reporter passes every server-supplied part through it.

#include "directory/openldap/Failures.h"

#include <gtest/gtest.h>

#include <string>

namespace corv::openldap {
namespace {

constexpr int kOther = 80;           // LDAP_OTHER
constexpr int kDecodingError = -4;  // LDAP_DECODING_ERROR

// One named case: the raw text as sent, and the exact text ServerText must return.
struct ShownCase {
    const char* name;
    std::string sent;
    std::string shown;
};

// Lets gtest name a failing case instead of printing its bytes.
void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

class ServerTextShown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ServerTextShown, AsText) { EXPECT_EQ(ServerText(GetParam().sent), GetParam().shown); }

// The one ellipsis character that is appended when text is cut.
const std::string kCut = "\u2026";

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerTextShown,
    ::testing::Values(
        ShownCase{"Plain", "cn=Ann Smith,dc=example,dc=com", "cn=Ann Smith,dc=example,dc=com"},
        ShownCase{"LettersBeyondAscii", "cn=Zo\u00eb \u00c5ngstr\u00f6m \U0001F600", "cn=Zo\u00eb \u00c5ngstr\u00f6m \U0001F600"},
        ShownCase{"ClearScreen", "\x1b[2J", "\\x1b[2J"},
        ShownCase{"WindowTitle", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        ShownCase{"LineBreaksAndTab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
        ShownCase{"Nul", std::string("a\0b", 3), "a\\x00b"},
        ShownCase{"Delete", "a\x7f", "a\\x7f"},
        ShownCase{"C1ControlSequenceIntroducer", "\xc2\x9b" "31m", "\\u009b31m"},
        ShownCase{"InvalidUtf8", "a\xff\xfe" "b", "a\uFFFD\uFFFDb"},
        ShownCase{"TruncatedSequence", "a\xc3", "a\uFFFD"},
        ShownCase{"BackslashKept", "cn=Smith\\, John", "cn=Smith\\, John"},
        ShownCase{"JustUnderTheCut", std::string(1000, 'x'), std::string(1000, 'x')},
        ShownCase{"CutAfter1000Characters", std::string(1001, 'x'), std::string(1000, 'x') + kCut},
        ShownCase{"CutCountsCharactersNotBytes", std::string(600, 'x') + std::string(600, '\xc3') ,
                  std::string(600, 'x') + [] {
                      // Each of the 600 lone lead bytes becomes one replacement character counted
                      // as one character, so the cut falls after 400 of them: 600 + 400 = 1000.
                      std::string replaced;
                      for (int i = 0; i < 400; ++i) replaced += "\uFFFD";
                      return replaced;
                  }() + kCut},
        ShownCase{"CutNeverSplitsACharacter", std::string(999, 'x') + "\u00e9\u00e9", std::string(999, 'x') + "\u00e9" + kCut}),
    [](const auto& info) { return std::string(info.param.name); });

// The cut counts characters as sent: the escape sequence is 4 characters, plus 996 'd' makes 1000.
// Its expansion to the 7-character "\x1b[2J" comes after, so the shown text is longer than 1000.
TEST(FailureOf, ShowsTheDiagnosticAndMatchedDnThroughServerText) {
    FailureReport report;
    report.resultCode = kOther;
    report.stage = Stage::Search;
    report.server = "ldap://127.0.0.1:389";
    report.diagnostic = "\x1b[2J" + std::string(2000, 'd');
    report.matchedDN = "ou=\x1b]0;t\x07";
    EXPECT_EQ(FailureOf(report).description(),
              "Searching ldap://127.0.0.1:389 failed: Other (e.g., implementation specific) error (80). Matched DN: "
              "ou=\\x1b]0;t\\x07. Additional information: \\x1b[2J" +
                  std::string(996, 'd') + kCut);
}

TEST(FailureOf, AConnectionLostAfterTheBindSaysSoWhateverTheStage) {
    // In both stages a ConnectionLost breakage gives the ConnectionLost number and the same
    // message, and the result code still appears in it.
    for (Stage stage : {Stage::Schema, Stage::Search}) {
        FailureReport report;
        report.resultCode = kDecodingError;
        report.stage = stage;
        report.server = "ldap://dc1";
        report.breakage = Breakage::ConnectionLost;
        const Error failure = FailureOf(report);
        EXPECT_EQ(failure.number(), openldap_failure::ConnectionLost);
        EXPECT_EQ(failure.description(), "The connection to ldap://dc1 ended in the middle of the answer: Decoding error (-4)");
    }
}

}  // namespace
}  // namespace corv::openldap
