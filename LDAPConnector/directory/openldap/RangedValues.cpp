/*
 * Parses the range option of an attribute description and fetches the rest of a ranged attribute's
 * values, one request per further range, through a reader the caller supplies. ParseRange is used
 * both on the description first received and on each answer. ReadRemainingValues checks each
 * answer against the range it asked for and throws through FailIncomplete when the chain breaks.
 */
#include "directory/openldap/RangedValues.h"

#include "directory/openldap/Failures.h"
#include "host/AsciiCase.h"
#include "host/Error.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace corv::openldap {
namespace {

constexpr std::string_view kRangeOption = "range=";

// Accepts only a whole, non-empty decimal number. from_chars rejects a sign and values that
// overflow, and the end check rejects trailing text such as "12x".
std::optional<std::size_t> Number(std::string_view text) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// `attribute` and `entry` are what the server sent, shown through ServerText;
// so must the server's parts of `why` be.
[[noreturn]] void FailIncomplete(const std::string& attribute, const std::string& entry, std::size_t read,
                                 const std::string& why) {
    throw Error(openldap_failure::Other, openldap_failure::kSource,
                "Reading the values of " + ServerText(attribute) + " of " + ServerText(entry) + " failed after " +
                    std::to_string(read) + " values: " + why);
}

}  // namespace

std::optional<ValueRange> ParseRange(std::string_view description) {
    // Each option starts after a ';'. For "member;binary;range=0-1499" the loop looks at "binary",
    // then at "range=0-1499". The first range option found decides the result, even when it is
    // malformed.
    for (std::size_t start = description.find(';'); start != std::string_view::npos;) {
        const std::size_t end = description.find(';', start + 1);
        const std::string_view option = description.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        if (StartsWithIgnoringAsciiCase(option, kRangeOption)) {
            const std::string_view bounds = option.substr(kRangeOption.size());
            const std::size_t dash = bounds.find('-');
            if (dash == std::string_view::npos) return std::nullopt;
            ValueRange range;
            const auto first = Number(bounds.substr(0, dash));
            if (!first) return std::nullopt;
            range.first = *first;
            const std::string_view last = bounds.substr(dash + 1);
            if (last != "*") {
                range.end = Number(last);
                if (!range.end || *range.end < range.first) return std::nullopt;
            }
            // Keeps everything but the range option: the text before its ';' plus any later
            // options with their leading ';'. For example, "member;range=0-9;binary" gives
            // "member;binary".
            range.description = std::string(description.substr(0, start));
            if (end != std::string_view::npos) range.description += description.substr(end);
            return range;
        }
        start = end;
    }
    return std::nullopt;
}

void ReadRemainingValues(const ValueRange& range, std::vector<std::string>& values, const RangeReader& read,
                         const std::string& entry) {
    // end is the position of the last value received. The loop stops once an answer's range ends
    // in "*" and leaves end empty. After "member;range=0-1499", the first request is
    // "member;range=1500-*".
    std::optional<std::size_t> end = range.end;
    while (end) {
        // No position follows the last one: asking for it would wrap around to the first.
        if (*end == std::numeric_limits<std::size_t>::max())
            FailIncomplete(range.description, entry, values.size(),
                           "the range ends at " + std::to_string(*end) +
                               ", the last position there is, yet more values were said to follow");
        const std::size_t next = *end + 1;
        const std::string request = range.description + ";" + std::string(kRangeOption) + std::to_string(next) + "-*";
        std::optional<RangeAnswer> answer = read(request);
        if (!answer)
            FailIncomplete(range.description, entry, values.size(), "the entry sent no values for " + ServerText(request));
        const auto answered = ParseRange(answer->description);
        // The answer must name the same attribute, case ignored, and start exactly at the
        // requested position. A skipped or repeated start would leave a gap or duplicate values.
        if (!answered || !EqualsIgnoringAsciiCase(answered->description, range.description) || answered->first != next)
            FailIncomplete(range.description, entry, values.size(),
                           "the server answered " + ServerText(request) + " with " + ServerText(answer->description));
        for (auto& value : answer->values) values.push_back(std::move(value));
        end = answered->end;
    }
}

}  // namespace corv::openldap
