#pragma once
// The host's data access object over the host database.
//
//   SqlText("O'Brien")          -> 'O''Brien'
//   SqlText(text with a NUL)    -> CAST(X'...' AS TEXT)   (SQLite cannot hold a
//                                  NUL inside a quoted literal)
//   LookupValue("T", "Count(*)", {"A = 1", "B = 2"})
//                               -> SELECT Count(*) FROM T WHERE (A = 1) AND (B = 2) LIMIT 1
//
// Conditions: an array (lower bound 0) of condition texts, each put in
// parentheses and joined with AND; blank elements are left out. A single text
// counts as one condition; Empty, Null or an empty array mean no condition,
// which matches every row (DeleteRows then deletes every row of the table).
// The table name must be a plain identifier (letters, digits, underscores).
// Failures raise corv::Error with SQLite's message (number Database).

#include "host/HostObjects.h"

#include <memory>
#include <string>

namespace corv::refhost {

class HostDatabase;

class HostDataAccess : public DataAccess {
public:
    explicit HostDataAccess(std::shared_ptr<HostDatabase> database);

    std::string SqlText(const std::string& text) override;
    // The first row's first column (Text, Int32, Double) or Null when no row matches.
    Variant LookupValue(const std::string& table, const std::string& expression, const Variant& conditions) override;
    void DeleteRows(const std::string& table, const Variant& conditions) override;
    // Runs exactly one statement; more than one raises an error.
    void ExecuteSql(const std::string& statement) override;

private:
    std::shared_ptr<HostDatabase> database_;
};

}  // namespace corv::refhost
