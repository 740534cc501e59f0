#pragma once
// The directory work of the settings window's connection test and attribute
// check, apart from the window: plain values in, a verdict out. It touches no
// widget, so it runs on a worker thread while the window stays responsive;
// each check may be cancelled from the window's thread.

#include "directory/Cancellation.h"
#include "directory/DirectoryClient.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corv {

// The connection values typed on the window, as the checks use them.
struct ConnectionValues {
    std::string serverAddress;
    std::string bindDN;
    std::string bindPassword;
    std::string baseDN;
};

class DirectoryChecks {
public:
    // `client` null: the libldap client. `cancellation` may be null.
    DirectoryChecks(std::shared_ptr<DirectoryClient> client, ConnectionValues values,
                    std::shared_ptr<const Cancellation> cancellation);

    // Test Connection: one base-level read of the base DN asking for "sn".
    // Raises what LDAPDirectorySearch::Search raises.
    void TestConnection() const;

    // Asks the directory for each name in turn (a base-level read of the
    // base DN with that one attribute), all over one connection that reads
    // the server's schema once. Returns the position of the first name that
    // the directory refuses (BadAttributeError), or nothing when every name
    // passes; the names after a refused one are not asked for. Any other
    // failure is raised unchanged and ends the check.
    std::optional<std::size_t> FirstRefusedAttribute(const std::vector<std::string>& names) const;

private:
    void ReadBaseEntry(const std::shared_ptr<DirectoryClient>& client, const std::string& attribute) const;

    std::shared_ptr<DirectoryClient> client_;
    ConnectionValues values_;
    std::shared_ptr<const Cancellation> cancellation_;
};

}  // namespace corv
