/*
 * Handles the person hooks and the save events of the plug-in's person object. AfterDelete drops
 * mapping rows through MappingTable, and SaveOutcome records each save event in one flag that the
 * importer reads after Save.
 */
#include "plugin/PersonHooks.h"

#include "host/Error.h"
#include "host/MessageService.h"

#include <string>

namespace corv {

void PersonHooks::AfterDelete(IBusinessObject& bo) const {
    const Variant internalId = bo.GetProperty("InternalID");
    // A Null, Empty or non-numeric id leaves the table untouched.
    if (internalId.isNumeric()) mapping_.RemoveMapping(internalId.toInt32());
}

void SaveOutcome::AgeConflict(bool&) { succeeded_ = false; }

void SaveOutcome::SaveCompleted(const Variant&) { succeeded_ = true; }

void SaveOutcome::SaveFailed(const Variant& vErr) {
    // The flag is cleared before the array is checked, so the save still counts as failed when the
    // check raises.
    succeeded_ = false;
    const Variant::Array& elements = vErr.array();
    if (elements.size() < 3) raiseStandard(errc::SubscriptOutOfRange);
    ShowMessage(elements[0].text() + ", " + elements[1].text() + ", " + elements[2].text(), MessageIcon::None);
}

}  // namespace corv
