/*
 * Builds and saves a host person from one directory entry. CreatePersonFromEntry asks the host for
 * a new person object and registers saveOutcome_ as its listener. It fills the Person, Names and
 * Addresses records from the mapped attributes, then calls Save. The outcome the save events leave
 * in saveOutcome_ decides whether the new PersonNo or Empty is returned. The importer holds only
 * the latest person object, and it detaches from that object when replaced or destroyed.
 */
#include "plugin/PersonImport.h"

#include "directory/LDAPUtils.h"
#include "host/Error.h"
#include "host/MessageService.h"
#include "host/Utf8.h"
#include "plugin/AttributeText.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corv {
namespace {

// The postal code is cut to this many characters after non-digits are dropped.
constexpr std::size_t kZipCodeDigits = 9;

// Splits at carriage-return line-feed pairs only; empty lines count, and an
// empty text has no lines at all.
std::vector<std::string> SplitCrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    // Without this an empty text would give one empty line and write an empty Address.
    if (text.empty()) return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        // Skips both characters of the pair: "a\r\n\r\nb" gives "a", "" and "b", and "a\r\n" gives
        // "a" and "".
        start = end + 2;
    }
}

// Writes a text cut to the longest text the field takes, read from the field
// just before the write.
void WriteCut(IBORecord& record, const std::string& field, const std::string& text) {
    const auto target = record.Item(field);
    // The limit is read from the target field on each write, so a host change to a field's length
    // takes effect without a change here; a negative length raises instead of cutting.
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

PersonImporter::~PersonImporter() {
    // The person object may outlive us in the host; it must not call back into a dead listener.
    if (m_personEx) m_personEx->SetEventListener(nullptr);
}

Variant PersonImporter::GetAttributeValue(const LDAPSearchResult& entry, const std::string& name,
                                          const Variant& defaultValue) {
    if (!entry.HasAttribute(name)) return defaultValue;
    std::string text = AttributeValueToText(entry.Attributes().Item(name));
    // Only spaces count as blank: "   " gives the default, while a value of tabs is returned as
    // text.
    if (IsEmptyOrSpaces(text)) return defaultValue;
    return Variant(std::move(text));
}

Variant PersonImporter::CreatePersonFromEntry(const LDAPSearchResult& entry) {
    const PluginSettings& s = settings_;
    auto valueOf = [&entry](const std::string& attribute) {
        // A missing attribute gives "" here, so every field below receives an empty text rather
        // than Null.
        return GetAttributeValue(entry, attribute, Variant("")).text();
    };

    // Only the latest person object's events reach this object.
    auto person = host_.NewPersonEx();
    // The previous person object is detached first, so a late event from it cannot change the
    // outcome of this save.
    if (m_personEx) m_personEx->SetEventListener(nullptr);
    m_personEx = std::move(person);
    m_personEx->SetEventListener(&saveOutcome_);

    const auto personRecord = m_personEx->Record("Person");
    WriteCut(*personRecord, "MNU", valueOf(s.MNUAttr));
    WriteCut(*personRecord, "StudentID", valueOf(s.StudentIDAttr));
    // The MNU type is written only when the MNU field reads back non-Null after its write.
    if (HoldsValue(*personRecord, "MNU")) Write(*personRecord, "MNUTypeNo", Variant(s.MNUType));

    const auto names = m_personEx->Records("Names");
    names->Add();
    // The record at index Count, the last one, is the one filled in.
    const auto name = names->Item(names->Count());
    // Both name fields are reset before the cut texts are written.
    name->Item("FirstName")->Reset();
    name->Item("LastName")->Reset();
    WriteCut(*name, "FirstName", valueOf(s.FirstNameAttr));
    WriteCut(*name, "LastName", valueOf(s.LastNameAttr));
    WriteCut(*name, "SSN", DigitsOnly(valueOf(s.SSNAttr)));

    const auto addresses = m_personEx->Records("Addresses");
    addresses->Add();
    const auto address = addresses->Item(addresses->Count());
    const std::vector<std::string> lines = SplitCrLfLines(valueOf(s.AddressAttr));
    // Lines past the second are not written anywhere.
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
        // As with MNU, a phone type goes with a number only when the number field reads back
        // non-Null.
        if (HoldsValue(*address, phone.numberField)) Write(*address, phone.typeField, Variant(phone.type));
    }

    WriteCut(*address, "EmailAddress", valueOf(s.EmailAttr));
    WriteCut(*address, "City", valueOf(s.CityAttr));

    const std::string state = valueOf(s.StateAttr);
    // An entry without a state never creates the code-table service; a state code is converted
    // through ValueNoFromCode and stored as a 32-bit number.
    if (!state.empty()) {
        // The code-table service is created only when a state needs it.
        const auto codeTables = host_.NewCodeTables();
        Write(*address, "State", Variant(codeTables->ValueNoFromCode(CodeTable::States, state).toInt32()));
    }

    Write(*address, "ZipCode", Variant(utf8::left(DigitsOnly(valueOf(s.PostalCodeAttr)), kZipCodeDigits)));

    // The save events decide the outcome before Save returns.
    m_personEx->Save();
    // The PersonNo is read back from the saved Person record, not from the entry.
    if (saveOutcome_.Succeeded()) return m_personEx->Record("Person")->Value("PersonNo");

    // After a failed save the object stays in m_personEx and listening, until the next import or
    // the importer's destruction.
    ShowMessage("Could not save record.", MessageIcon::Critical, std::string("Error"));
    return Variant();
}

}  // namespace corv
