/*
 * Runs the host's own queries on saved persons over the shared connection: a summary list, a full
 * load passed to HostPerson, and a delete across every section table.
 */
#include "PersonRepository.h"

#include "HostDatabase.h"
#include "HostPerson.h"
#include "PersonFields.h"

namespace corv::refhost {

PersonRepository::PersonRepository(std::shared_ptr<HostDatabase> database) : database_(std::move(database)) {}

std::vector<PersonSummary> PersonRepository::List() {
    // The LEFT JOIN on the lowest RowNo keeps persons who have no names; their name columns are
    // NULL and read back as empty text.
    auto select = database_->connection().prepare(
        "SELECT p.PersonNo, n.FirstName, n.LastName FROM Persons p "
        "LEFT JOIN PersonNames n ON n.PersonNo = p.PersonNo "
        "AND n.RowNo = (SELECT MIN(RowNo) FROM PersonNames WHERE PersonNo = p.PersonNo) "
        "ORDER BY p.PersonNo");
    std::vector<PersonSummary> persons;
    while (select.step())
        persons.push_back({static_cast<std::int32_t>(select.integer(0)), select.text(1), select.text(2)});
    return persons;
}

std::shared_ptr<HostPerson> PersonRepository::Find(std::int32_t personNo) { return HostPerson::Load(database_, personNo); }

bool PersonRepository::Delete(std::int32_t personNo) {
    auto& db = database_->connection();
    sqlite::Transaction transaction(db);
    bool existed = false;
    for (const SectionDef& section : personSections()) {
        db.prepare("DELETE FROM " + std::string(section.table) + " WHERE PersonNo = ?")
            .bind(1, std::int64_t{personNo})
            .run();
        // Only the Persons delete sets the result; the Names and Addresses deletes may remove zero
        // rows.
        if (!section.multiRow) existed = db.changes() > 0;
    }
    transaction.commit();
    return existed;
}

}  // namespace corv::refhost
