/*
 * Reads host-wide preferences from the HostPreferences table. Section and name match without case
 * through the table's NOCASE columns, and the result is empty text when no row matches.
 */
#include "HostServices.h"

#include "HostDatabase.h"

namespace corv::refhost {

ReferenceHostApplication::ReferenceHostApplication(std::shared_ptr<HostDatabase> database)
    : database_(std::move(database)) {}

std::string ReferenceHostApplication::ReadHostPreference(const std::string& section, const std::string& name) {
    auto select = database_->connection().prepare("SELECT Value FROM HostPreferences WHERE Section = ? AND Name = ?");
    select.bind(1, section).bind(2, name);
    return select.step() ? select.text(0) : std::string();
}

}  // namespace corv::refhost
