// Micro benchmarks of the person search's steps above the directory client:
// escaping a filter value, building the filter from the host's criteria, and
// building one Result element, each through its unit, over the in-memory host
// fakes.

#include "SearchTestSupport.h"

#include "directory/LDAPUtils.h"
#include "plugin/AttributeText.h"
#include "plugin/ResultListWriter.h"
#include "plugin/SearchFilter.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <array>
#include <memory>
#include <string>

namespace corv::test {
namespace {

struct NamedText {
    const char* label;
    const char* text;
};

constexpr std::array<NamedText, 3> kFilterValues{{
    {"plain", "Smith"},
    {"specials", "Smith (Jr) \\ O'Brien*"},
    {"accented", "Núñez-García Østergaard Gößmann"},
}};

void BM_EscapeFilterValue(benchmark::State& state) {
    const NamedText& value = kFilterValues.at(static_cast<std::size_t>(state.range(0)));
    const std::string text = value.text;
    for (auto _ : state) benchmark::DoNotOptimize(EscapeFilterValue(text));
    state.SetLabel(value.label);
}
BENCHMARK(BM_EscapeFilterValue)->DenseRange(0, static_cast<int>(kFilterValues.size()) - 1);

// Criteria sets, from the common last-name search to every criterion that
// needs no host lookup (the state criterion asks the host's code tables).
FakePersonSearchParams Criteria(int which, const char** label) {
    FakePersonSearchParams params;
    params.lastName = "Sm*";
    *label = "last name";
    if (which >= 1) {
        params.firstName = "John";
        params.phoneNo = "5551234567";
        *label = "names and phone";
    }
    if (which >= 2) {
        params.address = "1 Main St (rear)";
        params.city = "Springfield";
        params.zipCode = "62702";
        params.ssn = "123456789";
        params.studentId = "S-1001";
        *label = "every criterion but state";
    }
    return params;
}

void BM_BuildSearchFilter(benchmark::State& state) {
    SearchFixture f;
    f.prefs->SetText("SSNAttr", "employeeNumber");
    f.prefs->SetText("StudentIDAttr", "studentID");
    f.Configure();
    const char* label = "";
    FakePersonSearchParams params = Criteria(static_cast<int>(state.range(0)), &label);
    for (auto _ : state) benchmark::DoNotOptimize(BuildSearchFilter(params, f.Settings(), *f.host));
    state.SetLabel(label);
}
BENCHMARK(BM_BuildSearchFilter)->DenseRange(0, 2);

// One Result element appended to a growing result list, as FindRecords does.
void BM_BuildResultNode(benchmark::State& state) {
    constexpr int kDocumentLimit = 100000;  // a fresh list after this many results
    SearchFixture f;
    f.Configure();
    const auto entry = Entry({Text("sAMAccountName", "jsmith"), Values("givenName", {Variant("John")}),
                              Values("sn", {Variant("Smith & Sons <Ltd>")}),
                              Values("streetAddress", {Variant("1 Main St\r\nApt 4")})});
    const ResultListWriter::TextOf textOf = [&entry](const std::string& attribute) {
        return AttributeValueToText(entry->Attributes().Item(attribute));
    };
    const ResultListWriter writer(f.Settings());
    pugi::xml_document document;
    document.load_string("<Results />");
    auto list = std::make_unique<ResultList>(writer, document);
    int listed = 0;
    for (auto _ : state) {
        list->Append(textOf);
        if (++listed == kDocumentLimit) {
            state.PauseTiming();
            list.reset();
            document.load_string("<Results />");
            list = std::make_unique<ResultList>(writer, document);
            listed = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_BuildResultNode);

}  // namespace
}  // namespace corv::test
