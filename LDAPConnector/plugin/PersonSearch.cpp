// The person search: host criteria -> one LDAP filter -> one directory query
// -> the result list document, leaving out entries imported before.

#include "plugin/MIPersonSearch.h"

#include "directory/LDAPDirectorySearch.h"
#include "directory/LDAPSearchResults.h"
#include "directory/LDAPUtils.h"
#include "host/Error.h"
#include "host/MessageService.h"

#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <string_view>

namespace corv {
namespace {

constexpr std::int16_t kStateCodeTable = 59;
constexpr std::int32_t kObjectNotSet = 91;  // the runtime's "object not set" error

constexpr const char* kSsnMask = "###-##-####";
constexpr const char* kPhoneMask = "###-###-####";

constexpr const char* kNotConfiguredText = " has has not been configured. ";
constexpr const char* kConfigureHint = "Please configure your LDAP settings in Administration.";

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

// Two or more "*" in a row match what one does, and libldap refuses the empty
// substring between them ("Sm**th", a short phone's "**1234*"), so each run is
// written as one. Every "*" of an escaped value is a wildcard.
std::string oneWildcardPerRun(std::string value) {
    value.erase(std::unique(value.begin(), value.end(), [](char a, char b) { return a == '*' && b == '*'; }),
                value.end());
    return value;
}

std::string clause(const std::string& attribute, const std::string& value) {
    return "(" + attribute + "=" + oneWildcardPerRun(EscapeFilterValue(value)) + ")";
}

}  // namespace

std::shared_ptr<pugi::xml_document> MIPersonSearch::FindRecords(const std::shared_ptr<PersonSearchParams>& oParams) {
    try {
        if (!prefs_) throw Error(kObjectNotSet, kRuntimeSource, "The LDAP settings have not been loaded (no preference store).");
        if (!prefs_->ReadFlag("IsConfigured", false)) {
            ShowMessage(GetMenuCaption() + kNotConfiguredText + kConfigureHint, MessageIcon::Critical);
            return nullptr;
        }

        if (!oParams) throw Error(kObjectNotSet, kRuntimeSource, "The search was given no criteria.");
        const std::string filter = BuildSearchFilter(*oParams);
        if (trimBlanks(filter).empty()) return nullptr;

        auto query = NewQuery();
        query->SetServerAddress(settings_.ServerAddress);
        query->SetBaseSearchDN(settings_.BaseDN);
        query->SetFilter(filter);
        query->SetBindDN(settings_.BindUsername);
        query->SetBindPassword(settings_.BindPassword);
        AddMappedAttributes(*query);
        // Each entry is let go once it is dealt with, so that the entries and
        // the list written from them are not held in full at the same time.
        auto entries = query->Search()->TakeEntries();

        auto document = std::make_shared<pugi::xml_document>();
        const std::string empty = EmptyResultsXml();
        if (!document->load_buffer(empty.data(), empty.size(), pugi::parse_default, pugi::encoding_utf8))
            throw Error(errc::InvalidArgument, kRuntimeSource, "The empty result list could not be built.");
        for (auto& entry : entries) {
            const std::string id = AttributeValueToText(entry->Attributes().Item(settings_.UniqueIdAttr));
            // An entry already imported stands for a person in the host's database.
            if (!IsImported(id)) {
                const pugi::xml_node node = BuildResultNode(*entry, *document);
                // The host hands the listed key back to OpenRecord. An id that the
                // document cannot carry unchanged (a control character, a CR, only
                // blanks) would come back as another entry's key: such an entry is
                // not listed, since opening it could import the wrong person.
                if (node.child("PersonNo").text().get() != id) document->document_element().remove_child(node);
            }
            entry.reset();
        }
        return document;
    } catch (const Error& error) {
        ShowMessage(error.description(), MessageIcon::Critical);
    } catch (const std::exception& error) {
        ShowMessage(error.what(), MessageIcon::Critical);
    } catch (...) {
        ShowMessage("The search failed with an unknown error.", MessageIcon::Critical);
    }
    return nullptr;
}

std::string MIPersonSearch::BuildSearchFilter(PersonSearchParams& oParams) {
    const PluginSettings& s = settings_;
    std::vector<std::string> andClauses;
    std::vector<std::string> orClauses;
    std::shared_ptr<CodeTables> codeTables;  // created on first need

    // The AND group, in this order. First and last name are required settings.
    if (const auto value = oParams.FirstName(); !value.empty()) andClauses.push_back(clause(s.FirstNameAttr, value));
    if (const auto value = oParams.LastName(); !value.empty()) andClauses.push_back(clause(s.LastNameAttr, value));
    if (const auto value = oParams.Address(); !value.empty() && !s.AddressAttr.empty())
        andClauses.push_back(clause(s.AddressAttr, value));
    if (const auto value = oParams.City(); !value.empty() && !s.CityAttr.empty())
        andClauses.push_back(clause(s.CityAttr, value));
    if (const Variant state = oParams.State(); !state.text().empty() && !s.StateAttr.empty()) {
        if (!codeTables) codeTables = host_->NewCodeTables();
        const Variant code = codeTables->CodeFromValueNo(kStateCodeTable, state);
        if (code.isNull()) raiseStandard(errc::InvalidUseOfNull);
        andClauses.push_back(clause(s.StateAttr, code.text()));
    }
    if (const auto value = oParams.ZipCode(); !value.empty() && !s.PostalCodeAttr.empty())
        andClauses.push_back(clause(s.PostalCodeAttr, value));
    if (const auto value = oParams.SSN(); !value.empty() && !s.SSNAttr.empty())
        andClauses.push_back(clause(s.SSNAttr, maskSsn(value)));
    if (const auto value = oParams.StudentID(); !value.empty() && !s.StudentIDAttr.empty())
        andClauses.push_back(clause(s.StudentIDAttr, value));

    // The OR group: the one phone number against each phone attribute in use.
    for (const std::string* attribute : {&s.PhoneAttr, &s.Phone2Attr, &s.Phone3Attr}) {
        if (const auto value = oParams.PhoneNo(); !value.empty() && !attribute->empty())
            orClauses.push_back(clause(*attribute, maskPhone(value)));
    }

    // The OR text always joins the AND list, even empty: one AND clause still
    // gets its "(&...)" wrapper, and phone clauses alone stand without one.
    andClauses.push_back(CombineClauses(orClauses, "|"));
    return CombineClauses(andClauses, "&");
}

std::string MIPersonSearch::CombineClauses(const std::vector<std::string>& clauses, const std::string& op) {
    std::string text;
    for (const auto& item : clauses) text += item;
    if (clauses.size() > 1) text = "(" + op + text + ")";
    return text;
}

void MIPersonSearch::AddMappedAttributes(LDAPDirectorySearch& query) const {
    const PluginSettings& s = settings_;
    // Not de-duplicated: an attribute named by two settings is requested twice.
    for (const std::string* name :
         {&s.UniqueIdAttr, &s.FirstNameAttr, &s.LastNameAttr, &s.PhoneAttr, &s.Phone2Attr, &s.Phone3Attr,
          &s.EmailAttr, &s.AddressAttr, &s.CityAttr, &s.StateAttr, &s.PostalCodeAttr, &s.MNUAttr, &s.SSNAttr,
          &s.StudentIDAttr}) {
        if (!name->empty()) query.AttributesToLoad().Add(*name);
    }
}

std::shared_ptr<LDAPDirectorySearch> MIPersonSearch::NewQuery() const {
    return std::make_shared<LDAPDirectorySearch>(directoryClient_);
}

}  // namespace corv
