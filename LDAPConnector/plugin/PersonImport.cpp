// Opening a search result: answer a mapped key from the mapping table, or read
// the entry from the directory again, create and save a host person from it
// and remember the mapping.

#include "plugin/MIPersonSearch.h"

#include "directory/LDAPDirectorySearch.h"
#include "directory/LDAPSearchResults.h"
#include "directory/LDAPUtils.h"
#include "host/Error.h"
#include "host/MessageService.h"
#include "host/Utf8.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace corv {
namespace {

constexpr std::int16_t kStateCodeTable = 59;
constexpr std::size_t kZipCodeDigits = 9;

// Escapes a value for the unique-id filter with every special character of an
// LDAP filter value, "*" included: the key must match one entry literally and
// never act as a wildcard. (The person search's EscapeFilterValue keeps "*" on
// purpose; this filter must not.) All five characters are ASCII, so a byte
// loop never touches a multi-byte UTF-8 sequence.
std::string EscapeExactFilterValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '*': escaped += "\\2a"; break;
        case '(': escaped += "\\28"; break;
        case ')': escaped += "\\29"; break;
        case '\\': escaped += "\\5c"; break;
        case '\0': escaped += "\\00"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

// Splits at carriage-return line-feed pairs only; empty lines count, and an
// empty text has no lines at all.
std::vector<std::string> SplitCrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

// Writes a text cut to the longest text the field takes, read from the field
// just before the write.
void WriteCut(IBORecord& record, const std::string& field, const std::string& text) {
    const auto target = record.Item(field);
    const std::int16_t maxLength = target->MaxLength();
    if (maxLength < 0) raiseStandard(errc::InvalidArgument);
    target->SetValue(Variant(utf8::left(text, static_cast<std::size_t>(maxLength))));
}

void Write(IBORecord& record, const std::string& field, const Variant& value) {
    record.Item(field)->SetValue(value);
}

bool HoldsValue(IBORecord& record, const std::string& field) { return !record.Item(field)->Value().isNull(); }

bool IsEmptyOrSpaces(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

Variant MIPersonSearch::OpenRecord(const Variant& vKey) {
    Variant answer;
    try {
        const std::string key = vKey.text();
        if (IsImported(key)) {
            answer = GetMappedPersonNo(key);
            return answer;
        }

        auto query = NewQuery();
        query->SetServerAddress(settings_.ServerAddress);
        query->SetBaseSearchDN(settings_.BaseDN);
        query->SetFilter("(" + settings_.UniqueIdAttr + "=" + EscapeExactFilterValue(key) + ")");
        query->SetBindDN(settings_.BindUsername);
        query->SetBindPassword(settings_.BindPassword);
        AddMappedAttributes(*query);

        const auto results = query->Search();
        if (results->Count() == 0) {
            ShowMessage("Record not found. It may have been recently deleted.", MessageIcon::Information);
        } else if (results->Count() > 1) {
            ShowMessage("This record is ambiguous. There are similar records in the LDAP directory.",
                        MessageIcon::Critical);
        } else {
            const Variant personNo = CreatePersonFromEntry(*results->Item(1));
            if (!personNo.isEmpty()) {
                AddMapping(personNo.toInt32(), key);
                answer = personNo;
            }
        }
    } catch (const Error& error) {
        ShowMessage(error.description(), MessageIcon::Critical);
    } catch (const std::exception& error) {
        ShowMessage(error.what(), MessageIcon::Critical);
    } catch (...) {
        ShowMessage("The record could not be opened because of an unknown error.", MessageIcon::Critical);
    }
    return answer;
}

Variant MIPersonSearch::GetAttributeValue(const LDAPSearchResult& entry, const std::string& name,
                                          const Variant& defaultValue) {
    if (!entry.HasAttribute(name)) return defaultValue;
    std::string text = AttributeValueToText(entry.Attributes().Item(name));
    if (IsEmptyOrSpaces(text)) return defaultValue;
    return Variant(std::move(text));
}

Variant MIPersonSearch::CreatePersonFromEntry(const LDAPSearchResult& entry) {
    const PluginSettings& s = settings_;
    auto valueOf = [&entry](const std::string& attribute) {
        return GetAttributeValue(entry, attribute, Variant("")).text();
    };

    // Only the latest person object's events reach this object.
    auto person = host_->NewPersonEx();
    if (m_personEx) m_personEx->SetEventListener(nullptr);
    m_personEx = std::move(person);
    m_personEx->SetEventListener(this);

    const auto personRecord = m_personEx->Record("Person");
    WriteCut(*personRecord, "MNU", valueOf(s.MNUAttr));
    WriteCut(*personRecord, "StudentID", valueOf(s.StudentIDAttr));
    if (HoldsValue(*personRecord, "MNU")) Write(*personRecord, "MNUTypeNo", Variant(s.MNUType));

    const auto names = m_personEx->Records("Names");
    names->Add();
    const auto name = names->Item(names->Count());
    name->Item("FirstName")->Reset();
    name->Item("LastName")->Reset();
    WriteCut(*name, "FirstName", valueOf(s.FirstNameAttr));
    WriteCut(*name, "LastName", valueOf(s.LastNameAttr));
    WriteCut(*name, "SSN", DigitsOnly(valueOf(s.SSNAttr)));

    const auto addresses = m_personEx->Records("Addresses");
    addresses->Add();
    const auto address = addresses->Item(addresses->Count());
    const std::vector<std::string> lines = SplitCrLfLines(valueOf(s.AddressAttr));
    if (lines.size() >= 1) WriteCut(*address, "Address", lines[0]);
    if (lines.size() >= 2) WriteCut(*address, "Address2", lines[1]);

    struct Phone {
        const std::string& attribute;
        const char* numberField;
        const char* typeField;
        std::int32_t type;
    };
    for (const Phone& phone : {Phone{s.PhoneAttr, "PhoneNo", "PhonTypNo", s.PhoneType},
                               Phone{s.Phone2Attr, "PhoneNo2", "PhonTypNo2", s.Phone2Type},
                               Phone{s.Phone3Attr, "PhoneNo3", "PhonTypNo3", s.Phone3Type}}) {
        Write(*address, phone.numberField, Variant(NormalizePhoneNumber(valueOf(phone.attribute))));
        if (HoldsValue(*address, phone.numberField)) Write(*address, phone.typeField, Variant(phone.type));
    }

    WriteCut(*address, "EmailAddress", valueOf(s.EmailAttr));
    WriteCut(*address, "City", valueOf(s.CityAttr));

    const std::string state = valueOf(s.StateAttr);
    if (!state.empty()) {
        // The code-table service is created only when a state needs it.
        const auto codeTables = host_->NewCodeTables();
        Write(*address, "State", Variant(codeTables->ValueNoFromCode(kStateCodeTable, state).toInt32()));
    }

    Write(*address, "ZipCode", Variant(utf8::left(DigitsOnly(valueOf(s.PostalCodeAttr)), kZipCodeDigits)));

    // The save events set m_saveSucceeded before Save returns.
    m_personEx->Save();
    if (m_saveSucceeded) return m_personEx->Record("Person")->Value("PersonNo");

    ShowMessage("Could not save record.", MessageIcon::Critical, std::string("Error"));
    return Variant();
}

}  // namespace corv
