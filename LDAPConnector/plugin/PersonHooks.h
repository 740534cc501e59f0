#pragma once
// The host's person hooks, and the save events of the plug-in's own person
// object. Nothing here catches an error: the host receives it.

#include "host/HostObjects.h"
#include "plugin/MappingTable.h"

namespace corv {

// Of the four person hooks only AfterDelete does anything: a deleted person's
// directory entry counts as not imported from then on.
class PersonHooks {
public:
    // `mapping` must outlive the hooks.
    explicit PersonHooks(const MappingTable& mapping) : mapping_(mapping) {}

    // Forgets the mapping of the person's "InternalID" when it is numeric
    // (a number out of the 32-bit range raises 6). Any person comes through
    // here, imported by the plug-in or not.
    void AfterDelete(IBusinessObject& bo) const;

private:
    const MappingTable& mapping_;
};

// The outcome of a person object's Save, told by its events: the last event
// of a save decides it. Before any event it is a failure; a save that raises
// no event keeps the outcome the previous one left.
class SaveOutcome : public PersonExEvents {
public:
    bool Succeeded() const { return succeeded_; }

    void AgeConflict(bool& cancel) override;
    void SaveCompleted(const Variant& vMessages) override;
    // `vErr` holds the host's number, source and description at 0, 1 and 2;
    // they are shown joined by ", ". A shorter array or no array at all raises
    // back into the host's delivery (9).
    void SaveFailed(const Variant& vErr) override;

private:
    bool succeeded_ = false;
};

}  // namespace corv
