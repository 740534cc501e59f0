/*
 * Builds the system's one error type, raises the standard runtime errors with their usual
 * descriptions, and turns any caught failure into the message shown to the user.
 */
#include "Error.h"

namespace corv {

// The description goes both to std::runtime_error, so what() returns it, and to description_.
Error::Error(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

void raiseStandard(std::int32_t number) {
    // Numbers without a case of their own, such as ObjectNotSet (91), keep this generic text.
    const char* text = "Application-defined or object-defined error";
    switch (number) {
    case errc::InvalidArgument: text = "Invalid procedure call or argument"; break;
    case errc::Overflow: text = "Overflow"; break;
    case errc::SubscriptOutOfRange: text = "Subscript out of range"; break;
    case errc::TypeMismatch: text = "Type mismatch"; break;
    case errc::InvalidUseOfNull: text = "Invalid use of Null"; break;
    case errc::NoSuchMember: text = "Object doesn't support this property or method"; break;
    case errc::DuplicateKey: text = "This key is already associated with an element of this collection"; break;
    default: break;
    }
    throw Error(number, kRuntimeSource, text);
}

std::string describeFailure(std::exception_ptr failure, std::string_view whenUnknown) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return std::string(whenUnknown);
    }
}

}  // namespace corv
