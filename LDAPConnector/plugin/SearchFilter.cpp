#include "plugin/SearchFilter.h"

#include "host/Error.h"
#include "plugin/FilterEscaping.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace corv {
namespace {

constexpr const char* kSsnMask = "###-##-####";
constexpr const char* kPhoneMask = "###-###-####";

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Formats a whole number with a mask of "#" digit positions and literal
// characters. A value reads as a number when it is blanks, an optional sign,
// ASCII digits and blanks, nothing else; it is kept as a digit string, so no
// length loses precision. Its digits, leading zeros dropped, fill the "#"
// positions from the right; a "#" without a digit prints nothing, literals
// always print, and digits left over go in front. A minus sign leads the
// result. Any other value (dashes, dots, decimals, exponents) comes back as it is.
std::string formatWithNumericMask(const std::string& value, std::string_view mask) {
    std::string_view number = trimBlanks(value);
    bool negative = false;
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    if (number.empty() || !std::all_of(number.begin(), number.end(), isDigit)) return value;
    number.remove_prefix(std::min(number.find_first_not_of('0'), number.size()));

    std::string reversed;  // built from the right
    std::size_t next = number.size();
    for (auto it = mask.rbegin(); it != mask.rend(); ++it) {
        if (*it != '#')
            reversed += *it;
        else if (next > 0)
            reversed += number[--next];
    }
    std::string result(reversed.rbegin(), reversed.rend());
    result.insert(0, number.substr(0, next));
    if (negative) result.insert(0, "-");
    return result;
}

std::string maskSsn(const std::string& value) { return formatWithNumericMask(value, kSsnMask); }

// The phone mask with every "-" turned into the wildcard "*", and a trailing "*":
// 5551234567 searches for 555*123*4567*.
std::string maskPhone(const std::string& value) {
    std::string masked = formatWithNumericMask(value, kPhoneMask);
    std::replace(masked.begin(), masked.end(), '-', '*');
    return masked + "*";
}

}  // namespace

std::string BuildSearchFilter(PersonSearchParams& criteria, const PluginSettings& settings, HostObjectFactory& host) {
    const PluginSettings& s = settings;
    std::vector<std::string> andClauses;
    std::vector<std::string> orClauses;
    std::shared_ptr<CodeTables> codeTables;  // created on first need

    // The AND group, in this order. First and last name are required settings.
    if (const auto value = criteria.FirstName(); !value.empty()) andClauses.push_back(SearchClause(s.FirstNameAttr, value));
    if (const auto value = criteria.LastName(); !value.empty()) andClauses.push_back(SearchClause(s.LastNameAttr, value));
    if (const auto value = criteria.Address(); !value.empty() && !s.AddressAttr.empty())
        andClauses.push_back(SearchClause(s.AddressAttr, value));
    if (const auto value = criteria.City(); !value.empty() && !s.CityAttr.empty())
        andClauses.push_back(SearchClause(s.CityAttr, value));
    if (const Variant state = criteria.State(); !state.text().empty() && !s.StateAttr.empty()) {
        if (!codeTables) codeTables = host.NewCodeTables();
        const Variant code = codeTables->CodeFromValueNo(CodeTable::States, state);
        if (code.isNull()) raiseStandard(errc::InvalidUseOfNull);
        andClauses.push_back(SearchClause(s.StateAttr, code.text()));
    }
    if (const auto value = criteria.ZipCode(); !value.empty() && !s.PostalCodeAttr.empty())
        andClauses.push_back(SearchClause(s.PostalCodeAttr, value));
    if (const auto value = criteria.SSN(); !value.empty() && !s.SSNAttr.empty())
        andClauses.push_back(SearchClause(s.SSNAttr, maskSsn(value)));
    if (const auto value = criteria.StudentID(); !value.empty() && !s.StudentIDAttr.empty())
        andClauses.push_back(SearchClause(s.StudentIDAttr, value));

    // The OR group: the one phone number against each phone attribute in use.
    for (const std::string* attribute : {&s.PhoneAttr, &s.Phone2Attr, &s.Phone3Attr}) {
        if (const auto value = criteria.PhoneNo(); !value.empty() && !attribute->empty())
            orClauses.push_back(SearchClause(*attribute, maskPhone(value)));
    }

    // The OR text always joins the AND list, even empty: one AND clause still
    // gets its "(&...)" wrapper, and phone clauses alone stand without one.
    andClauses.push_back(CombineClauses(orClauses, "|"));
    return CombineClauses(andClauses, "&");
}

std::string CombineClauses(const std::vector<std::string>& clauses, const std::string& op) {
    std::string text;
    for (const auto& item : clauses) text += item;
    if (clauses.size() > 1) text = "(" + op + text + ")";
    return text;
}

}  // namespace corv
