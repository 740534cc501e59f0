// The host's person hooks and the save events of the plug-in's own person
// object. Nothing here catches an error: the host receives it.

#include "plugin/MIPersonSearch.h"

#include "host/Error.h"
#include "host/MessageService.h"

#include <string>

namespace corv {

void MIPersonSearch::IMIPersonBOHook_BeforeSave(const std::shared_ptr<IBusinessObject>&) {}

void MIPersonSearch::IMIPersonBOHook_AfterSave(const std::shared_ptr<IBusinessObject>&) {}

void MIPersonSearch::IMIPersonBOHook_BeforeDelete(const std::shared_ptr<IBusinessObject>&) {}

// A deleted person's directory entry counts as not imported from now on.
// Any person goes through here, imported by the plug-in or not.
void MIPersonSearch::IMIPersonBOHook_AfterDelete(const std::shared_ptr<IBusinessObject>& bo) {
    const Variant internalId = bo->GetProperty("InternalID");
    if (internalId.isNumeric()) RemoveMapping(internalId.toInt32());
}

// The last event of a save decides its outcome.
void MIPersonSearch::AgeConflict(bool&) { m_saveSucceeded = false; }

void MIPersonSearch::SaveCompleted(const Variant&) { m_saveSucceeded = true; }

// `vErr` holds the host's number, source and description at 0, 1 and 2; a
// shorter array or no array at all raises back into the host's delivery.
void MIPersonSearch::SaveFailed(const Variant& vErr) {
    m_saveSucceeded = false;
    const Variant::Array& elements = vErr.array();
    if (elements.size() < 3) raiseStandard(errc::SubscriptOutOfRange);
    ShowMessage(elements[0].text() + ", " + elements[1].text() + ", " + elements[2].text(), MessageIcon::None);
}

}  // namespace corv
