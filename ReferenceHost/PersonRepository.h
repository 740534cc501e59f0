#pragma once
// The host's own operations on saved persons: list, read, delete.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corv::refhost {

class HostDatabase;
class HostPerson;

struct PersonSummary {
    std::int32_t personNo = 0;
    std::string firstName;  // of the first "Names" row; empty when Null
    std::string lastName;
};

class PersonRepository {
public:
    explicit PersonRepository(std::shared_ptr<HostDatabase> database);

    // Every saved person, by PersonNo.
    std::vector<PersonSummary> List();
    // The person with every section and field; null when there is no such person.
    std::shared_ptr<HostPerson> Find(std::int32_t personNo);
    // Deletes the person with its "Names" and "Addresses" rows in one
    // transaction; false when there was no such person. Mapping rows are the
    // plug-in's: the host's delete hook call lets it remove them.
    bool Delete(std::int32_t personNo);

private:
    std::shared_ptr<HostDatabase> database_;
};

}  // namespace corv::refhost
