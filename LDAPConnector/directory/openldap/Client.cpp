// The libldap client. One Search opens one connection (see
// Connection.h), or uses the one its client shares (ShareConnection),
// resolves the requested attribute names against the server's schema, and
// reads the entries page by page (paged results control) while the caller
// moves through the rows. The messages of a page are read one at a time and
// kept until the page's result has come (at most as many entries as a page
// was asked to hold), so that the next page is asked for at once and the
// server prepares it while the caller reads this one, until the server's
// cookie comes back empty. A failure anywhere surfaces from Search, MoveNext
// or AtEnd, after the rows that came before it, so a caller that reads every
// row never sees a partial result as a complete one. An attribute that comes
// in ranges (Active Directory's "member;range=0-1499") is completed from the
// entry before its row is handed out (RangedValues.h).
//
// What the search holds counts against its SearchMemory: the messages read
// ahead and the values of the entry in hand, ranged values included.

#include "directory/openldap/Client.h"

#include "directory/openldap/Connection.h"
#include "directory/openldap/Failures.h"
#include "directory/openldap/Handles.h"
#include "directory/openldap/RangedValues.h"
#include "directory/openldap/Schema.h"
#include "directory/openldap/Signals.h"
#include "host/Error.h"
#include "host/Utf8.h"
#include "host/AsciiCase.h"

#include <ldap.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corv {
namespace {

using namespace openldap;

constexpr const char* kNoAttributes = "1.1";  // asks the server for no attributes at all
constexpr const char* kAnyEntry = "(objectClass=*)";
constexpr std::string_view kRangeOptionPrefix = "range=";
constexpr int kNotCritical = 0;               // a server without paging sends everything at once
// What a value of the entry in hand takes beside its bytes (the row's
// variant and string), for the search's SearchMemory.
constexpr std::size_t kValueOverheadBytes = 64;
constexpr std::string_view kEntryInHand = "one entry's values";
constexpr std::string_view kReadAhead = "the entries of one page";
// How many entries an unpaged search reads ahead of the caller.
constexpr std::size_t kUnpagedReadAhead = 100;

int ScopeOf(DirectoryScope scope) {
    switch (scope) {
    case DirectoryScope::Base: return LDAP_SCOPE_BASE;
    case DirectoryScope::OneLevel: return LDAP_SCOPE_ONELEVEL;
    case DirectoryScope::Subtree: break;
    }
    return LDAP_SCOPE_SUBTREE;
}

// What an attribute description means, whatever its spelling: the type's OID
// and the options in lower case and sorted. A range option ("range=0-1499")
// tells which of the values came, not which attribute: it is left out. Empty
// when the schema does not know the type.
struct ResolvedDescription {
    std::string key;
    bool singleValued = false;
    ValueForm form = ValueForm::Text;
};

std::optional<ResolvedDescription> Resolve(const AttributeSchema& schema, std::string_view description) {
    std::string_view typeName = description.substr(0, description.find(';'));
    const AttributeType* type = schema.Find(typeName);
    if (!type) return std::nullopt;
    std::vector<std::string> options;
    for (std::size_t start = typeName.size(); start < description.size();) {
        std::size_t end = std::min(description.find(';', start + 1), description.size());
        std::string option = ToAsciiLower(description.substr(start + 1, end - start - 1));
        if (!option.starts_with(kRangeOptionPrefix)) options.push_back(std::move(option));
        start = end;
    }
    std::sort(options.begin(), options.end());
    ResolvedDescription resolved{type->oid, type->singleValued, schema.FormOf(*type)};
    for (const auto& option : options) resolved.key += ";" + option;
    return resolved;
}

// A value as the rows carry it: binary values in their text form, other
// values as valid UTF-8 (bytes that are none are repaired). Into `text`,
// whose room is used again.
void RowText(ValueForm form, std::string_view value, std::string& text) {
    if (form == ValueForm::Text && utf8::isValid(value)) {
        text.assign(value);
    } else if (form == ValueForm::Text) {
        text = utf8::repair(value);
    } else if (IsBinary(form)) {
        text = ValueToText(form, value);
    } else {
        text = utf8::repair(ValueToText(form, value));
    }
}

std::string RowText(ValueForm form, std::string_view value) {
    std::string text;
    RowText(form, value, text);
    return text;
}

// Lets the maps below be searched with a string_view, without making a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Distinct attribute spellings remembered per search; a server that makes up
// more is still served, just resolved each time.
constexpr std::size_t kMaxRememberedDescriptions = 1024;

// A connection with the time limit and cancellation of the search that uses
// it, and the server's schema once a search has read it. A search of its own
// has one to itself; the searches of a shared-connection client use one after
// the other.
class ServerSession {
public:
    explicit ServerSession(const DirectoryRequest& request)
        : deadline_(request.timeoutSeconds, request.cancellation),
          connection_(std::make_unique<Connection>(request, deadline_)) {}
    ~ServerSession() {
        SigpipeBlock quiet;  // the unbind may meet a server that has gone
        connection_.reset();
    }
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    Connection& Server() const { return *connection_; }

    // The next search over the session: its own time limit and cancellation.
    void StartOver(const DirectoryRequest& request) {
        deadline_ = Deadline(request.timeoutSeconds, request.cancellation);
    }

    // Read from the server by the first search that needs it.
    const AttributeSchema& Schema() {
        if (!schema_) schema_ = AttributeSchema::Read(*connection_);
        return *schema_;
    }

private:
    Deadline deadline_;  // the connection keeps a reference to it
    std::unique_ptr<Connection> connection_;
    std::optional<AttributeSchema> schema_;
};

class PagedSearchRows final : public DirectoryRows {
public:
    PagedSearchRows(std::shared_ptr<ServerSession> session, const DirectoryRequest& request);
    ~PagedSearchRows() override;

    bool AtEnd() override { return atEnd_; }
    void MoveNext() override;
    const std::vector<DirectoryField>& Fields() override;
    std::vector<DirectoryField> TakeFields() override;
    void Close() override;
    std::string FirstText(std::string_view attribute) override;

private:
    void ResolveAttributes(const DirectoryRequest& request);
    void SendPage();
    void FinishPage(ldapmsg* result);
    void ReadAhead();
    void Advance();  // to the next entry, or to the end after the last page
    void ReadFirstValues(ldapmsg* entry);
    void ReadEntry(ldapmsg* entry);
    std::size_t FieldIndex(std::string_view attribute);
    [[noreturn]] void FailDecoding() const;
    std::optional<RangeAnswer> ReadRange(const std::string& dn, std::string description);
    const std::vector<std::size_t>* FieldsFor(std::string_view description);
    [[noreturn]] void FailNoCurrentRow() const;

    std::shared_ptr<ServerSession> session_;
    std::shared_ptr<SearchMemory> memory_;  // the search's, shared with the caller
    HeldMemory inHand_;                     // what the entry in hand takes, ranged values included
    Connection* connection_;               // the session's
    const AttributeSchema* schema_ = nullptr;  // the session's, once names were requested
    std::string base_;
    std::string filter_;
    int scope_;
    int pageSize_;
    std::vector<std::string> requestedNames_;
    std::vector<char*> attributeList_;  // the names for libldap, ending with nullptr
    std::vector<DirectoryField> emptyRow_;  // every field Null, typed after the schema
    std::vector<ValueForm> forms_;          // per field: how its values become text
    std::unordered_map<std::string, std::vector<std::size_t>> fieldsByKey_;
    // Returned descriptions as spelled by the server -> their fields in fieldsByKey_ (null: none).
    std::unordered_map<std::string, const std::vector<std::size_t>*, TextHash, std::equal_to<>>
        fieldsByDescription_;
    std::string cookie_;
    int messageId_ = -1;  // the page asked for and not yet received, or -1
    bool lastPage_ = false;
    // What tells one page from the next: its number of entries and its first entry's DN.
    std::size_t entriesThisPage_ = 0;
    std::size_t entriesPreviousPage_ = 0;
    std::string firstDNThisPage_;
    std::string firstDNPreviousPage_;
    // Messages of the page at hand read ahead of the caller, with what each takes.
    std::deque<std::pair<MessageHandle, std::size_t>> ahead_;
    std::size_t entriesAhead_ = 0;
    HeldMemory aheadMemory_;
    std::exception_ptr afterPage_;    // a failure that comes after the messages read ahead
    bool atEnd_ = false;
    // The entry in hand, read when a caller asks for it: whole (Fields), or
    // only the first values of the fields FirstText is asked for.
    MessageHandle entry_;
    std::vector<DirectoryField> current_;
    bool rowRead_ = false;
    bool textsRead_ = false;
    // Per field: whether FirstText was asked for it in this search, whether
    // the entry holds it, and the text of its first value.
    std::vector<char> wanted_;
    std::vector<char> present_;
    std::vector<std::string> firstTexts_;
    // Names FirstText was asked for, as spelled, and their fields.
    std::vector<std::pair<std::string, std::size_t>> askedFields_;
};

PagedSearchRows::PagedSearchRows(std::shared_ptr<ServerSession> session, const DirectoryRequest& request)
    : session_(std::move(session)),
      memory_(request.memory ? request.memory : std::make_shared<SearchMemory>(kSearchMemoryCeilingBytes)),
      inHand_(memory_.get()),
      connection_(&session_->Server()),
      base_(request.baseDN),
      filter_(request.filter),
      scope_(ScopeOf(request.scope)),
      pageSize_(request.pageSize),
      aheadMemory_(memory_.get()) {
    ResolveAttributes(request);
    if (request.filterFor) {
        filter_ = request.filterFor([this](const std::string& attribute) {
            auto resolved = schema_ ? Resolve(*schema_, attribute) : std::nullopt;
            return resolved ? resolved->form : ValueForm::Text;
        });
    }
    SendPage();
    Advance();
}

// Every requested name must be an attribute type of the server's schema; a
// field is typed by the schema (SINGLE-VALUE: text, otherwise an array).
void PagedSearchRows::ResolveAttributes(const DirectoryRequest& request) {
    requestedNames_ = request.attributes;
    if (requestedNames_.empty()) {
        attributeList_ = {const_cast<char*>(kNoAttributes), nullptr};
        return;
    }
    schema_ = &session_->Schema();
    for (std::size_t i = 0; i < requestedNames_.size(); ++i) {
        const std::string& name = requestedNames_[i];
        auto resolved = Resolve(*schema_, name);
        if (!resolved)
            throw Error(directory_failure::GeneralFailure, openldap_failure::kSource,
                        "The schema of " + connection_->Uri() + " has no attribute type \"" + ServerText(name) + "\"");
        emptyRow_.push_back({name, resolved->singleValued ? field_type::WideText : field_type::Variant,
                             Variant::null()});
        forms_.push_back(resolved->form);
        fieldsByKey_[resolved->key].push_back(i);
    }
    wanted_.resize(requestedNames_.size());
    present_.resize(requestedNames_.size());
    firstTexts_.resize(requestedNames_.size());
    for (auto& name : requestedNames_) attributeList_.push_back(name.data());
    attributeList_.push_back(nullptr);
}

void PagedSearchRows::SendPage() {
    ControlHandle pageControl;
    if (pageSize_ > 0) {
        berval cookie{static_cast<ber_len_t>(cookie_.size()), cookie_.data()};
        int rc = ldap_create_page_control(connection_->Handle(), pageSize_, cookie_.empty() ? nullptr : &cookie,
                                          kNotCritical, Out(pageControl));
        connection_->Check(rc, Stage::Search);
    }
    LDAPControl* controls[] = {pageControl.get(), nullptr};
    messageId_ = connection_->StartSearch(base_, scope_, filter_, attributeList_.data(),
                                          pageControl ? controls : nullptr, Stage::Search);
}

// A page ends with the search result: its code, then the cookie for the next page.
void PagedSearchRows::FinishPage(ldapmsg* result) {
    messageId_ = -1;
    ControlsHandle controls = connection_->CheckResult(result, Stage::Search);
    LDAPControl* pageResponse = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls.get(), nullptr);
    if (!pageResponse) {
        lastPage_ = true;  // the server did not page: everything has come
        return;
    }
    ber_int_t estimate = 0;
    berval cookie{};
    int rc = ldap_parse_pageresponse_control(connection_->Handle(), pageResponse, &estimate, &cookie);
    LdapText cookieBytes(cookie.bv_val);  // the cookie's bytes are ours to free
    connection_->Check(rc, Stage::Search);
    const std::string_view next(cookie.bv_val ? cookie.bv_val : "", cookie.bv_len);
    // A server may keep one cookie for a whole search (389 Directory Server
    // does); the same cookie after the same page again would bring that page
    // back for ever.
    const bool samePage = entriesThisPage_ == entriesPreviousPage_ && firstDNThisPage_ == firstDNPreviousPage_;
    if (!next.empty() && next == cookie_ && samePage)
        connection_->Fail(LDAP_PROTOCOL_ERROR, Stage::Search, {}, {},
                          "The server sent the same page twice in a row, with the same paging cookie: the search "
                          "would never end.");
    cookie_.assign(next);
    entriesPreviousPage_ = std::exchange(entriesThisPage_, 0);
    firstDNPreviousPage_ = std::exchange(firstDNThisPage_, {});
    lastPage_ = cookie_.empty();
}

// The byte count of an entry's message as it came, for the search's memory,
// and its DN.
std::size_t MessageBytes(ldap* handle, ldapmsg* message, std::string& dn) {
    BerElementHandle element;
    berval read{};
    // Out() fills the handle at the end of the statement: the size is asked for in the next one.
    if (ldap_get_dn_ber(handle, message, Out(element), &read) != LDAP_SUCCESS) return kValueOverheadBytes;
    dn.assign(read.bv_val ? read.bv_val : "", read.bv_len);
    ber_len_t bytes = 0;
    if (ber_get_option(element.get(), LBER_OPT_BER_TOTAL_BYTES, &bytes) != LBER_OPT_SUCCESS) return kValueOverheadBytes;
    return bytes;
}

// Reads the messages of the page asked for, one at a time, until its result
// has come (the next page is then asked for at once) or as many entries as a
// page holds wait for the caller. A failure of the page's result, or of
// asking for the next page, is kept until the caller has read the entries
// before it; a message that cannot be received, or entries that grow past
// the search's memory, end the search at once.
void PagedSearchRows::ReadAhead() {
    ldap* handle = connection_->Handle();
    const std::size_t mostAhead = pageSize_ > 0 ? static_cast<std::size_t>(pageSize_) : kUnpagedReadAhead;
    while (messageId_ >= 0 && entriesAhead_ < mostAhead) {
        MessageHandle message = connection_->NextMessage(messageId_, Stage::Search);
        const int type = ldap_msgtype(message.get());
        if (type == LDAP_RES_SEARCH_RESULT) {
            try {
                FinishPage(message.get());
                if (!lastPage_) SendPage();
            } catch (...) {
                afterPage_ = std::current_exception();
            }
            return;
        }
        // Search references are not followed; intermediate responses carry no row.
        if (type != LDAP_RES_SEARCH_ENTRY) continue;
        std::string dn;
        const std::size_t bytes = MessageBytes(handle, message.get(), dn);
        if (entriesThisPage_++ == 0) firstDNThisPage_ = std::move(dn);
        aheadMemory_.Add(bytes, kReadAhead);
        ahead_.emplace_back(std::move(message), bytes);
        ++entriesAhead_;
    }
}

void PagedSearchRows::Advance() {
    for (;;) {
        if (!ahead_.empty()) {
            auto [message, bytes] = std::move(ahead_.front());
            ahead_.pop_front();
            --entriesAhead_;
            aheadMemory_.Release(bytes);
            // Held until the caller moves on; its values are read when asked for.
            inHand_.Clear();
            inHand_.Add(bytes, kEntryInHand);
            entry_ = std::move(message);
            rowRead_ = false;
            textsRead_ = false;
            return;
        }
        if (afterPage_) std::rethrow_exception(std::exchange(afterPage_, nullptr));
        if (messageId_ < 0) {
            atEnd_ = true;  // the last page has been read
            entry_.reset();
            current_.clear();
            rowRead_ = false;
            inHand_.Clear();
            return;
        }
        SigpipeBlock quiet;  // the next page's request may meet a server that has gone
        ReadAhead();
    }
}

// The first value of each field that FirstText was asked for, decoded from
// the entry where it lies; the other values and attributes are skipped
// undecoded. The text is the one ReadEntry gives the field's first value.
// An entry that holds a requested attribute in ranges, or a wanted one
// without values, is read whole instead: the rest of the ranges is read (and
// its failures raised) as for Fields, and FirstText reads its fields.
void PagedSearchRows::ReadFirstValues(ldapmsg* entry) {
    ldap* handle = connection_->Handle();
    BerElementHandle element;
    berval dn{};
    const int dnCode = ldap_get_dn_ber(handle, entry, Out(element), &dn);
    connection_->Check(dnCode, Stage::Search);
    BerElement* ber = element.get();
    std::fill(present_.begin(), present_.end(), 0);
    for (;;) {
        // The attributes end with the entry, as ldap_get_attribute_ber sees it.
        ber_len_t remaining = 0;
        if (ber_get_option(ber, LBER_OPT_REMAINING_BYTES, &remaining) != LBER_OPT_SUCCESS) FailDecoding();
        if (remaining == 0) break;
        berval description{};  // points into the message
        if (ber_scanf(ber, "{m", &description) == LBER_ERROR) FailDecoding();
        const std::string_view spelled(description.bv_val, description.bv_len);
        const std::optional<ValueRange> range = ParseRange(spelled);
        const std::vector<std::size_t>* fields = FieldsFor(range ? std::string_view(range->description) : spelled);
        if (fields && range) {
            ReadEntry(entry);  // the rest of a requested attribute is read, wanted or not
            return;
        }
        if (!fields || std::none_of(fields->begin(), fields->end(), [this](std::size_t f) { return wanted_[f]; })) {
            if (ber_scanf(ber, "x}") == LBER_ERROR) FailDecoding();  // the set of values
            continue;
        }
        ber_len_t length = 0;
        char* last = nullptr;
        if (ber_first_element(ber, &length, &last) == LBER_DEFAULT) {
            ReadEntry(entry);
            return;
        }
        berval value{};
        if (ber_scanf(ber, "m", &value) == LBER_ERROR) FailDecoding();
        while (ber_next_element(ber, &length, last) != LBER_DEFAULT)
            if (ber_scanf(ber, "x") == LBER_ERROR) FailDecoding();
        // Fields of one description share its type, and so its form.
        std::string& text = firstTexts_[fields->front()];
        RowText(forms_[fields->front()], std::string_view(value.bv_val, value.bv_len), text);
        for (std::size_t field : *fields) {
            present_[field] = 1;
            if (field != fields->front()) firstTexts_[field] = text;
        }
    }
    textsRead_ = true;
}

// One pass over the entry: each attribute comes with its values, read where
// they lie in the message (looking the values up by name would walk the
// entry again for every attribute).
void PagedSearchRows::ReadEntry(ldapmsg* entry) {
    inHand_.Clear();
    if (current_.size() == emptyRow_.size()) {
        for (DirectoryField& field : current_) field.value = Variant::null();
    } else {
        current_ = emptyRow_;
    }
    ldap* handle = connection_->Handle();
    BerElementHandle element;
    berval dn{};  // points into the message
    const int dnCode = ldap_get_dn_ber(handle, entry, Out(element), &dn);
    connection_->Check(dnCode, Stage::Search);
    for (;;) {
        berval description{};  // points into the message
        BerValuesHandle values;
        const int code = ldap_get_attribute_ber(handle, entry, element.get(), &description, Out(values));
        connection_->Check(code, Stage::Search);
        if (!description.bv_val) break;  // the last attribute has been read
        const std::string_view spelled(description.bv_val, description.bv_len);
        // "member;range=0-1499" is member, of which more values follow.
        const std::optional<ValueRange> range = ParseRange(spelled);
        const std::vector<std::size_t>* fields = FieldsFor(range ? std::string_view(range->description) : spelled);
        if (!fields) continue;
        for (const berval* value = values.get(); value && value->bv_val; ++value)
            inHand_.Add(value->bv_len + kValueOverheadBytes, kEntryInHand);
        // Fields of one description share its type, and so its form.
        const ValueForm form = forms_[fields->front()];
        Variant::Array texts;
        if (range) {
            const std::string entryDN(dn.bv_val, dn.bv_len);
            std::vector<std::string> all;
            for (const berval* value = values.get(); value && value->bv_val; ++value)
                all.emplace_back(value->bv_val, value->bv_len);
            ReadRemainingValues(
                *range, all, [&](const std::string& ranged) { return ReadRange(entryDN, ranged); }, entryDN);
            for (const std::string& value : all) texts.emplace_back(RowText(form, value));
        } else {
            for (const berval* value = values.get(); value && value->bv_val; ++value)
                texts.emplace_back(RowText(form, std::string_view(value->bv_val, value->bv_len)));
        }
        // A name requested twice fills two fields: the last one takes the values, the others copy them.
        for (std::size_t n = 0; n < fields->size(); ++n) {
            DirectoryField& field = current_[(*fields)[n]];
            const bool last = n + 1 == fields->size();
            if (field.type == field_type::Variant)
                field.value = last ? Variant(std::move(texts)) : Variant(texts);
            else if (!texts.empty())
                field.value = last ? std::move(texts.front()) : texts.front();
        }
    }
    rowRead_ = true;
}

// One range of an attribute's values, read from the entry by a base search
// on this connection while the page at hand waits.
std::optional<RangeAnswer> PagedSearchRows::ReadRange(const std::string& dn, std::string description) {
    SigpipeBlock quiet;
    char* attributes[] = {description.data(), nullptr};
    const int id = connection_->StartSearch(dn, LDAP_SCOPE_BASE, kAnyEntry, attributes, nullptr, Stage::Search);
    ldap* handle = connection_->Handle();
    std::optional<RangeAnswer> answer;
    for (;;) {
        MessageHandle message = connection_->NextMessage(id, Stage::Search);
        const int type = ldap_msgtype(message.get());
        if (type == LDAP_RES_SEARCH_RESULT) {
            connection_->CheckResult(message.get(), Stage::Search);
            return answer;
        }
        if (type != LDAP_RES_SEARCH_ENTRY || answer) continue;  // references are not followed
        BerElementHandle element;
        berval entryDN{};
        const int dnCode = ldap_get_dn_ber(handle, message.get(), Out(element), &entryDN);
        connection_->Check(dnCode, Stage::Search);
        berval returned{};  // the one attribute asked for, if the entry holds it
        BerValuesHandle values;
        const int code = ldap_get_attribute_ber(handle, message.get(), element.get(), &returned, Out(values));
        connection_->Check(code, Stage::Search);
        if (!returned.bv_val) continue;
        answer.emplace().description.assign(returned.bv_val, returned.bv_len);
        for (const berval* value = values.get(); value && value->bv_val; ++value) {
            inHand_.Add(value->bv_len + kValueOverheadBytes, kEntryInHand);
            answer->values.emplace_back(value->bv_val, value->bv_len);
        }
    }
}

// The fields that a returned attribute description fills, or null. A server
// spells an attribute the same way in every entry, so each spelling is
// resolved against the schema once.
const std::vector<std::size_t>* PagedSearchRows::FieldsFor(std::string_view description) {
    if (auto known = fieldsByDescription_.find(description); known != fieldsByDescription_.end())
        return known->second;
    const std::vector<std::size_t>* fields = nullptr;
    if (!schema_) return fields;  // no attribute was asked for
    if (auto resolved = Resolve(*schema_, description)) {
        if (auto found = fieldsByKey_.find(resolved->key); found != fieldsByKey_.end()) fields = &found->second;
    }
    if (fieldsByDescription_.size() < kMaxRememberedDescriptions)
        fieldsByDescription_.emplace(std::string(description), fields);
    return fields;
}

PagedSearchRows::~PagedSearchRows() { Close(); }

void PagedSearchRows::MoveNext() {
    if (atEnd_) FailNoCurrentRow();
    Advance();
}

const std::vector<DirectoryField>& PagedSearchRows::Fields() {
    if (atEnd_) FailNoCurrentRow();
    if (!rowRead_) ReadEntry(entry_.get());
    return current_;
}

std::string PagedSearchRows::FirstText(std::string_view attribute) {
    if (atEnd_) FailNoCurrentRow();
    const std::size_t field = FieldIndex(attribute);
    if (!rowRead_ && !textsRead_) ReadFirstValues(entry_.get());
    if (rowRead_) {
        if (field >= current_.size()) raiseStandard(errc::InvalidArgument);  // the fields were taken
        return FieldText(current_[field]);
    }
    return present_[field] ? firstTexts_[field] : std::string();
}

// The first requested field of that name (ASCII case ignored), as a row's
// fields are looked up by name; a caller asks for the same few names entry
// after entry, so they are remembered as spelled. A field asked for the
// first time is read from then on, the entry in hand again included.
std::size_t PagedSearchRows::FieldIndex(std::string_view attribute) {
    for (const auto& [name, field] : askedFields_)
        if (name == attribute) return field;
    for (std::size_t field = 0; field < requestedNames_.size(); ++field) {
        if (!EqualsIgnoringAsciiCase(requestedNames_[field], attribute)) continue;
        askedFields_.emplace_back(std::string(attribute), field);
        wanted_[field] = 1;
        textsRead_ = false;
        return field;
    }
    raiseStandard(errc::InvalidArgument);
}

void PagedSearchRows::FailDecoding() const { connection_->Fail(LDAP_DECODING_ERROR, Stage::Search); }

std::vector<DirectoryField> PagedSearchRows::TakeFields() {
    if (atEnd_) FailNoCurrentRow();
    if (!rowRead_) ReadEntry(entry_.get());
    return std::exchange(current_, {});
}

// The page still asked for is abandoned; a connection of the search's own
// is closed, a shared one stays open for the next search.
void PagedSearchRows::Close() {
    SigpipeBlock quiet;
    if (session_ && messageId_ >= 0) connection_->Abandon(messageId_);
    messageId_ = -1;
    ahead_.clear();
    entriesAhead_ = 0;
    aheadMemory_.Clear();
    session_.reset();
    atEnd_ = true;
    entry_.reset();
    current_.clear();
    rowRead_ = false;
    textsRead_ = false;
    inHand_.Clear();
}

void PagedSearchRows::FailNoCurrentRow() const {
    throw Error(openldap_failure::Other, openldap_failure::kSource, "There is no current row");
}

// Searches one after the other over one connection: opened by the first
// search (again by the next one when that failed to connect), closed when
// the client goes. Every search must name the same server and credentials.
class SharedConnectionClient final : public DirectoryClient {
public:
    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        SigpipeBlock quiet;
        if (session_) {
            session_->StartOver(request);
        } else {
            session_ = std::make_shared<ServerSession>(request);
        }
        return std::make_unique<PagedSearchRows>(session_, request);
    }

private:
    std::shared_ptr<ServerSession> session_;
};

class OpenLdapClient final : public DirectoryClient {
public:
    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        SigpipeBlock quiet;
        return std::make_unique<PagedSearchRows>(std::make_shared<ServerSession>(request), request);
    }

    std::shared_ptr<DirectoryClient> ShareConnection() override { return std::make_shared<SharedConnectionClient>(); }
};

}  // namespace

std::shared_ptr<DirectoryClient> MakeOpenLdapClient() { return std::make_shared<OpenLdapClient>(); }

}  // namespace corv
