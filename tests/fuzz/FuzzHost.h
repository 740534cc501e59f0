#pragma once
// The least host the person search needs under a fuzzer: a preference store
// holding the settings, code table 59 answering every state with its own
// text, a mapping table given as a set of imported ids, and a directory that
// keeps the request it gets and answers with scripted rows. Anything else the
// plug-in might ask for raises, so an unexpected path shows as a message box.

#include "directory/DirectoryClient.h"
#include "host/Error.h"
#include "host/HostObjects.h"
#include "host/MessageService.h"

#include "RecordingMessageService.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corv::fuzz {

inline constexpr const char* kFuzzHostSource = "FuzzHost";

[[noreturn]] inline void Unexpected(const std::string& what) {
    throw Error(errc::InvalidArgument, kFuzzHostSource, "the fuzz host was not expecting " + what);
}

class FuzzPreferenceStore : public PreferenceStore {
public:
    std::map<std::string, std::string> texts;
    bool configured = true;

    std::string ReadText(const std::string& key, const std::string& defaultValue) override {
        const auto it = texts.find(key);
        return it == texts.end() ? defaultValue : it->second;
    }
    std::int32_t ReadNumber(const std::string&, std::int32_t defaultValue) override { return defaultValue; }
    bool ReadFlag(const std::string& key, bool defaultValue) override {
        return key == "IsConfigured" ? configured : defaultValue;
    }
    void WriteText(const std::string&, const std::string&) override { Unexpected("WriteText"); }
    void WriteNumber(const std::string&, std::int32_t) override { Unexpected("WriteNumber"); }
    void WriteFlag(const std::string&, bool) override { Unexpected("WriteFlag"); }
    void Commit() override { Unexpected("Commit"); }
};

// Table 59 answers a value number with its text: the code is whatever the
// host's search form held, so every byte of it reaches the filter.
class FuzzCodeTables : public CodeTables {
public:
    std::shared_ptr<pugi::xml_document> GetCodeTable(std::int16_t) override { Unexpected("GetCodeTable"); }
    Variant CodeFromValueNo(std::int16_t table, const Variant& valueNo) override {
        if (table != 59) Unexpected("code table " + std::to_string(table));
        return Variant(valueNo.text());
    }
    Variant ValueNoFromCode(std::int16_t, const std::string&) override { Unexpected("ValueNoFromCode"); }
};

// The mapping table: LookupValue answers the count of the id last quoted by SqlText.
class FuzzDataAccess : public DataAccess {
public:
    explicit FuzzDataAccess(std::shared_ptr<const std::set<std::string>> imported) : imported_(std::move(imported)) {}

    std::string SqlText(const std::string& text) override {
        lastText_ = text;
        return "'?'";
    }
    Variant LookupValue(const std::string&, const std::string&, const Variant&) override {
        if (!lastText_) Unexpected("LookupValue before SqlText");
        return Variant(static_cast<std::int32_t>(imported_->count(*lastText_)));
    }
    void DeleteRows(const std::string&, const Variant&) override { Unexpected("DeleteRows"); }
    void ExecuteSql(const std::string&) override { Unexpected("ExecuteSql"); }

private:
    std::shared_ptr<const std::set<std::string>> imported_;
    std::optional<std::string> lastText_;
};

class FuzzHostFactory : public HostObjectFactory {
public:
    std::shared_ptr<std::set<std::string>> imported = std::make_shared<std::set<std::string>>();

    std::shared_ptr<DataAccess> NewDataAccess() override { return std::make_shared<FuzzDataAccess>(imported); }
    std::shared_ptr<PersonEx> NewPersonEx() override { Unexpected("NewPersonEx"); }
    std::shared_ptr<CodeTables> NewCodeTables() override { return std::make_shared<FuzzCodeTables>(); }
    std::shared_ptr<HostApplication> NewApplication() override { Unexpected("NewApplication"); }
    std::shared_ptr<HostErrorCodes> NewHostErrorCodes() override { Unexpected("NewHostErrorCodes"); }
};

class FuzzSearchParams : public PersonSearchParams {
public:
    std::string firstName, lastName, address, city, zipCode, ssn, studentId, phoneNo;
    Variant state;

    std::string FirstName() const override { return firstName; }
    std::string LastName() const override { return lastName; }
    std::string Address() const override { return address; }
    std::string City() const override { return city; }
    Variant State() const override { return state; }
    std::string ZipCode() const override { return zipCode; }
    std::string SSN() const override { return ssn; }
    std::string StudentID() const override { return studentId; }
    std::string PhoneNo() const override { return phoneNo; }
};

// Rows played back in order.
class ScriptedRows : public DirectoryRows {
public:
    explicit ScriptedRows(std::vector<std::vector<DirectoryField>> rows) : rows_(std::move(rows)) {}
    bool AtEnd() override { return next_ >= rows_.size(); }
    void MoveNext() override { ++next_; }
    const std::vector<DirectoryField>& Fields() override { return rows_.at(next_); }
    void Close() override {}

private:
    std::vector<std::vector<DirectoryField>> rows_;
    std::size_t next_ = 0;
};

// Keeps every request and answers it with the scripted rows.
class CapturingDirectory : public DirectoryClient {
public:
    std::vector<std::vector<DirectoryField>> rows;
    std::vector<DirectoryRequest> requests;

    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        requests.push_back(request);
        return std::make_unique<ScriptedRows>(rows);
    }
};

// The recording message service, installed once for the whole fuzzing run.
inline std::shared_ptr<test::RecordingMessageService> messages() {
    static const auto service = [] {
        auto s = std::make_shared<test::RecordingMessageService>();
        SetMessageService(s);
        return s;
    }();
    return service;
}

}  // namespace corv::fuzz
