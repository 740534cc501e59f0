// corvane persons | person N | delete-person N: the host's own view of the
// persons in its database, and the host's delete with the plug-in's hooks.

#include "CommandErrors.h"
#include "Commands.h"
#include "ShellPlugin.h"
#include "Session.h"
#include "Printable.h"
#include "TextTable.h"

#include "HostPerson.h"
#include "PersonRepository.h"
#include "host/HostObjects.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace corv::corvane {
namespace {

using Json = nlohmann::ordered_json;

// Defaults for the person command; "text" also appears in --help through capture_default_str.
struct PersonArgs {
    std::int32_t personNo = 0;
    std::string format = "text";
};

// A fresh repository is made over the session's database for each lookup. A missing person raises
// NoSuchPerson, which is not a UsageError and so exits with status 1.
std::shared_ptr<refhost::HostPerson> findPerson(Session& session, std::int32_t personNo) {
    auto person = refhost::PersonRepository(session.Database()).Find(personNo);
    if (!person) throw Error(errnum::NoSuchPerson, kSource, "there is no person " + std::to_string(personNo));
    return person;
}

// Empty and Null both become JSON null, a Boolean is true when non-zero, Int16 and Int32 become
// JSON integers, Double a JSON number, and any other type falls back to its text.
Json jsonValue(const Variant& value) {
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Null: return nullptr;
    case VarType::Boolean: return value.toDouble() != 0.0;
    case VarType::Int16:
    case VarType::Int32: return value.toInt32();
    case VarType::Double: return value.toDouble();
    default: return value.text();
    }
}

std::string textValue(const Variant& value) {
    // Null and Empty both show "(null)", which keeps them apart from an empty text, shown as
    // "(empty)".
    if (value.isNull() || value.isEmpty()) return "(null)";
    const std::string text = value.text();
    return text.empty() ? "(empty)" : Printable(text);
}

// ordered_json keeps the record's field order; if two fields share a name, the later one replaces
// the earlier.
Json jsonRecord(const refhost::HostRecord& record) {
    Json fields = Json::object();
    for (const auto& field : record.Fields()) fields[std::string(field->Definition().name)] = jsonValue(field->Value());
    return fields;
}

void printJson(const refhost::HostPerson& person, std::ostream& out) {
    Json document = Json::object();
    document["Person"] = jsonRecord(*person.PersonRecord());
    // Each section becomes an array under its own name, one object per row, after the Person
    // object.
    for (const auto* section : {person.Names().get(), person.Addresses().get()}) {
        Json rows = Json::array();
        for (const auto& row : section->Rows()) rows.push_back(jsonRecord(*row));
        document[std::string(section->Section().name)] = std::move(rows);
    }
    // Indent 2, non-ASCII kept as is, and invalid UTF-8 replaced with U+FFFD instead of raising,
    // so stored bytes cannot stop the output.
    out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

void printTextRecord(const std::string& heading, const refhost::HostRecord& record, std::ostream& out) {
    out << heading << '\n';
    std::size_t width = 0;
    // Field names are padded to the longest in this record, so alignment is per record, not across
    // the whole person.
    for (const auto& field : record.Fields()) width = std::max(width, field->Definition().name.size());
    for (const auto& field : record.Fields()) {
        const std::string_view name = field->Definition().name;
        out << "  " << name << std::string(width - name.size() + 2, ' ') << textValue(field->Value()) << '\n';
    }
}

void printText(const refhost::HostPerson& person, std::ostream& out) {
    printTextRecord("Person", *person.PersonRecord(), out);
    for (const auto* section : {person.Names().get(), person.Addresses().get()}) {
        // Rows are numbered from 1 within each section, giving headings such as the section name
        // followed by " 1", " 2".
        int rowNo = 0;
        for (const auto& row : section->Rows())
            printTextRecord(std::string(section->Section().name) + " " + std::to_string(++rowNo), *row, out);
    }
}

void runPerson(Session& session, const PersonArgs& args) {
    const auto person = findPerson(session, args.personNo);
    // Anything other than "json" prints text; the IsMember check on --format limits the value to
    // these two.
    if (args.format == "json")
        printJson(*person, session.out);
    else
        printText(*person, session.out);
}

void runPersons(Session& session) {
    TextTable table({"PersonNo", "FirstName", "LastName"});
    // Rows appear in the order PersonRepository::List returns them.
    for (const refhost::PersonSummary& person : refhost::PersonRepository(session.Database()).List())
        table.AddRow({std::to_string(person.personNo), person.firstName, person.lastName});
    table.Print(session.out);
}

// The host's delete: the plug-in's hooks before and after, each given the
// person being deleted (its InternalID is the person number).
void runDeletePerson(Session& session, std::int32_t personNo) {
    // Finding the person first means an unknown number raises before the plug-in library is
    // loaded. The hook before the delete runs first, so if it raises nothing is deleted. The after
    // hook gets the same object, which still holds the person's data once the row is gone.
    const auto person = findPerson(session, personNo);
    const Plugin& plugin = LoadPluginForShell(session);
    plugin.hooks->IMIPersonBOHook_BeforeDelete(person);
    refhost::PersonRepository(session.Database()).Delete(personNo);
    plugin.hooks->IMIPersonBOHook_AfterDelete(person);
    session.out << "Deleted person " << personNo << ".\n";
}

}  // namespace

void registerPersonCommands(CLI::App& app, Session& session) {
    auto* persons = app.add_subcommand("persons", "List the host's persons: PersonNo, FirstName, LastName");
    persons->callback([&session] { runPersons(session); });

    auto* person = app.add_subcommand("person", "Show one host person with every section and field as stored");
    // Shared so the fields bound to the options outlive this function and are the ones the
    // callback reads.
    auto args = std::make_shared<PersonArgs>();
    person->add_option("N", args->personNo, "Person number")->required();
    person->add_option("--format", args->format, "Output: text, or json (a field without a value is null)")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    person->footer("Code-table fields show value numbers: State of table " + std::to_string(CodeTable::States) +
                   ", PhonTypNo of " + std::to_string(CodeTable::PhoneTypes) + ", MNUTypeNo of " +
                   std::to_string(CodeTable::MiscNumberTypes) + ".");
    person->callback([&session, args] { runPerson(session, *args); });

    auto* remove = app.add_subcommand("delete-person",
                                      "Delete a host person, calling the plug-in's delete hooks as the host does");
    // Its own value, separate from args, because the two subcommands bind separate positional N
    // options.
    auto removeNo = std::make_shared<std::int32_t>(0);
    remove->add_option("N", *removeNo, "Person number")->required();
    remove->footer("The plug-in forgets the person's directory entry: the next open of its key imports it again.");
    remove->callback([&session, removeNo] { runDeletePerson(session, *removeNo); });
}

}  // namespace corv::corvane
