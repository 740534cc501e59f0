#pragma once
// Ranged values. Active Directory sends an attribute with more values than it
// returns at once (1,500 by default) under a description with a range option:
// "member;range=0-1499" and the first values. The rest are read from the entry
// with further requests for "member;range=1500-*", each answered with the
// next values ("member;range=1500-2999"), until an answer's range ends in "*"
// ("member;range=3000-*"). The attribute counts as "member" throughout.
//
// This unit holds the reading of the range options and the asking for the
// rest; the client supplies the read of one attribute description of the
// entry (a base-scope search), so the logic runs without a server in tests.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corv::openldap {

struct ValueRange {
    std::string description;         // without its range option: "member", "member;binary"
    std::size_t first = 0;           // the position of the first value sent
    std::optional<std::size_t> end;  // of the last value sent; none: "*", no more follow
};

// The range option of an attribute description ("range=" in any case, then
// "<first>-<end>" or "<first>-*"), or nothing when it has none or the range
// cannot be read.
std::optional<ValueRange> ParseRange(std::string_view description);

// One answer to a request for the values of a range: the attribute description
// as the server spelled it, and the values.
struct RangeAnswer {
    std::string description;
    std::vector<std::string> values;
};

// Reads `description` (with a range option) from the entry; nothing when the
// entry holds no such attribute.
using RangeReader = std::function<std::optional<RangeAnswer>(const std::string& description)>;

// Appends to `values` (which hold the values that came with `range`) the ones
// that follow, asking `read` for each further range until a range ends in "*".
// An answer that does not go on from where the values ended (no attribute, no
// range, another start) raises openldap_failure::Other naming `entry`: the
// values would be incomplete.
void ReadRemainingValues(const ValueRange& range, std::vector<std::string>& values, const RangeReader& read,
                         const std::string& entry);

}  // namespace corv::openldap
