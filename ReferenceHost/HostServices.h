#pragma once
// The smaller host objects: the application object with the host-wide
// preferences, the error-code service, and the search criteria.

#include "host/HostObjects.h"

#include <memory>
#include <string>

namespace corv::refhost {

class HostDatabase;

// Host-wide preferences (table HostPreferences; section and name compare
// without regard to case). A new database holds "Alternate SSN Label" of
// section "MIPerson" = "SSN Attribute".
class ReferenceHostApplication : public HostApplication {
public:
    explicit ReferenceHostApplication(std::shared_ptr<HostDatabase> database);
    // The stored text, or the empty text when there is none.
    std::string ReadHostPreference(const std::string& section, const std::string& name) override;

private:
    std::shared_ptr<HostDatabase> database_;
};

// The reference host raises the runtime's standard numbers unchanged, so every
// standard code maps to itself: ErrorNumber(5) == 5, ErrorNumber(457) == 457.
class ReferenceHostErrorCodes : public HostErrorCodes {
public:
    std::int32_t ErrorNumber(std::int32_t standardCode) override { return standardCode; }
};

// Search criteria filled by the host program; blank criteria read as "" and
// State as Empty.
class SearchParams : public PersonSearchParams {
public:
    std::string FirstName() const override { return firstName_; }
    std::string LastName() const override { return lastName_; }
    std::string Address() const override { return address_; }
    std::string City() const override { return city_; }
    Variant State() const override { return state_; }
    std::string ZipCode() const override { return zipCode_; }
    std::string SSN() const override { return ssn_; }
    std::string StudentID() const override { return studentId_; }
    std::string PhoneNo() const override { return phoneNo_; }

    SearchParams& SetFirstName(std::string value) { firstName_ = std::move(value); return *this; }
    SearchParams& SetLastName(std::string value) { lastName_ = std::move(value); return *this; }
    SearchParams& SetAddress(std::string value) { address_ = std::move(value); return *this; }
    SearchParams& SetCity(std::string value) { city_ = std::move(value); return *this; }
    // A value number of code table 59.
    SearchParams& SetState(Variant value) { state_ = std::move(value); return *this; }
    SearchParams& SetZipCode(std::string value) { zipCode_ = std::move(value); return *this; }
    SearchParams& SetSSN(std::string value) { ssn_ = std::move(value); return *this; }
    SearchParams& SetStudentID(std::string value) { studentId_ = std::move(value); return *this; }
    SearchParams& SetPhoneNo(std::string value) { phoneNo_ = std::move(value); return *this; }

private:
    std::string firstName_, lastName_, address_, city_, zipCode_, ssn_, studentId_, phoneNo_;
    Variant state_;
};

}  // namespace corv::refhost
