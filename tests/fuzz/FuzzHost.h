#pragma once
// What the fuzz harnesses add to the tests' host fakes (tests/support
// FakeHost.h) and scripted directory client: the recording message service,
// installed once for the whole run, and a check that a person search left
// the host as it found it.

#include "FakeHost.h"
#include "FuzzInput.h"
#include "RecordingMessageService.h"
#include "ScriptedDirectoryClient.h"

#include "host/MessageService.h"

#include <memory>
#include <string>

namespace corv::fuzz {

// The recording message service, installed once for the whole fuzzing run.
inline std::shared_ptr<test::RecordingMessageService> messages() {
    static const auto service = [] {
        auto s = std::make_shared<test::RecordingMessageService>();
        SetMessageService(s);
        return s;
    }();
    return service;
}

// A search reads settings and the mapping table and asks for the code of a
// state; it writes nothing, deletes nothing and creates no person.
inline void ExpectSearchChangedNothing(const char* harness, const test::FakePreferenceStore& prefs,
                                       test::FakeHostFactory& host) {
    for (const auto& call : prefs.Calls())
        if (call.operation.rfind("Read", 0) != 0) Fail(harness, "the search called " + call.operation + " on the settings");
    for (const auto& call : host.database().Calls())
        if (call.operation != "SqlText" && call.operation != "LookupValue")
            Fail(harness, "the search called " + call.operation + " on the host database");
    for (const auto& call : host.codeTables().Calls())
        if (call.operation != "CodeFromValueNo") Fail(harness, "the search called " + call.operation);
    if (!host.CreatedPersons().empty()) Fail(harness, "the search created a person");
    if (host.ApplicationCount() != 0) Fail(harness, "the search asked for the host application");
}

}  // namespace corv::fuzz
