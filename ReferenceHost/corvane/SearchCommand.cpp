// corvane search: the host's person search screen on the command line. The
// criteria go to the plug-in's FindRecords as the host's search criteria; the
// result list comes back as a table or as the document itself.

#include "CommandErrors.h"
#include "Commands.h"
#include "ShellPlugin.h"
#include "Session.h"
#include "Printable.h"
#include "TextTable.h"

#include "HostServices.h"
#include "ReferenceHostFactory.h"
#include "host/HostObjects.h"

#include <CLI/CLI.hpp>
#include <pugixml.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace corv::corvane {
namespace {

struct SearchArgs {
    std::string firstName, lastName, address, city, state, zipCode, ssn, studentId, phone;
    std::string format = "table";
};

// The value number of a state code, as the host's search screen turns the
// chosen state into its criterion. Value number 0 stands for no value.
Variant stateValueNo(Session& session, const std::string& code) {
    const Variant valueNo = session.Factory()->NewCodeTables()->ValueNoFromCode(CodeTable::States, code);
    if (valueNo.isNull() || valueNo.isEmpty() || valueNo.toInt32() == 0)
        throw UsageError("unknown state code '" + Printable(code) + "' (code table " +
                         std::to_string(CodeTable::States) + " has no such code)");
    return valueNo;
}

// The list as a table, written row by row from the document: the list can
// be large, and the document already holds every cell.
void printTable(const pugi::xml_document& results, std::ostream& out) {
    const auto cells = [](const pugi::xml_node result) {
        return std::vector<std::string>{result.child_value("PersonNo"), result.child_value("FirstName"),
                                        result.child_value("LastName"), result.child_value("Address")};
    };
    TextTable::Columns columns({"PersonNo", "FirstName", "LastName", "Address"});
    for (const pugi::xml_node result : results.document_element().children("Result")) columns.Measure(cells(result));
    columns.PrintHeader(out);
    for (const pugi::xml_node result : results.document_element().children("Result"))
        columns.PrintRow(out, cells(result));
}

void runSearch(Session& session, const SearchArgs& args) {
    auto criteria = std::make_shared<refhost::SearchParams>();
    criteria->SetFirstName(args.firstName)
        .SetLastName(args.lastName)
        .SetAddress(args.address)
        .SetCity(args.city)
        .SetZipCode(args.zipCode)
        .SetSSN(args.ssn)
        .SetStudentID(args.studentId)
        .SetPhoneNo(args.phone);
    if (!args.state.empty()) criteria->SetState(stateValueNo(session, args.state));

    const Plugin& plugin = LoadPluginForShell(session);
    const std::shared_ptr<pugi::xml_document> results = plugin.search->FindRecords(criteria);
    if (!results) {
        session.exitStatus = 1;  // the plug-in has said why, if it had a reason to
        return;
    }
    // pugixml writes the document through its own writer on the stream, in
    // pieces, with no copy of the whole text.
    if (args.format == "xml")
        results->save(session.out, "\t", pugi::format_default, pugi::encoding_utf8);
    else
        printTable(*results, session.out);
}

}  // namespace

void registerSearchCommand(CLI::App& app, Session& session) {
    auto* search = app.add_subcommand("search", "Search the directory for persons through the plug-in");
    auto args = std::make_shared<SearchArgs>();
    search->add_option("--first-name", args->firstName, "First name (* matches any text)");
    search->add_option("--last-name", args->lastName, "Last name (* matches any text)");
    search->add_option("--address", args->address, "Street address");
    search->add_option("--city", args->city, "City");
    search->add_option("--state", args->state, "State code of code table " + std::to_string(CodeTable::States) + " (e.g. TX)")
        ->option_text("CODE");
    search->add_option("--zip", args->zipCode, "Postal code");
    search->add_option("--ssn", args->ssn, "Social security number (123456789 or 123-45-6789)");
    search->add_option("--student-id", args->studentId, "Student ID");
    search->add_option("--phone", args->phone, "Phone number (5551234567 matches 555-123-4567)");
    search->add_option("--format", args->format, "Output: table (PersonNo, FirstName, LastName, Address) or xml")
        ->check(CLI::IsMember({"table", "xml"}))
        ->capture_default_str();
    search->footer(
        "Criteria combine with AND; --phone matches any of the three phone attributes. Example:\n"
        "  corvane search --last-name 'Sm*' --state TX\n"
        "Entries imported before are left out. The plug-in's messages go to standard error, one per box:\n"
        "the icon (critical:, information:, exclamation:, none:), [caption] when the box has its own, the text.\n"
        "Exit status: 0 when the plug-in answered with a result list (also an empty one), 1 when it answered\n"
        "with none (not configured, no criterion, a failure), 2 for bad usage (e.g. an unknown state code).");
    search->callback([&session, args] { runSearch(session, *args); });
}

}  // namespace corv::corvane
