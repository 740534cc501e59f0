#pragma once
// A thin RAII layer over the SQLite C API, used by the reference host only.
// Every result code goes through Connection::check, which raises corv::Error
// with SQLite's own message; handles live in std::unique_ptr with deleters.
//
//   sqlite::Transaction tx(db);
//   auto st = db.prepare("INSERT INTO T (A) VALUES (?)");
//   st.bind(1, text);
//   st.run();
//   tx.commit();       // otherwise the destructor rolls back

#include "host/Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace corv::sqlite {

struct ConnectionCloser {
    void operator()(sqlite3* db) const noexcept;
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
};
using ConnectionHandle = std::unique_ptr<sqlite3, ConnectionCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class Statement;

// One open database connection.
class Connection {
public:
    enum class Mode { OpenExisting, Create };

    // Opens a database file read-write. Create mode also creates a missing
    // file (callers that care about its mode create it beforehand).
    Connection(const std::string& path, Mode mode);
    ~Connection();
    Connection(const Connection&) = delete;  // kept statements point back at their connection
    Connection& operator=(const Connection&) = delete;

    // Raises corv::Error (host number Database, SQLite's message) unless `rc`
    // is one of SQLite's success codes (OK, ROW, DONE). Returns `rc`.
    int check(int rc) const;

    // Runs statements without parameters and without results (schema, pragmas).
    void exec(const std::string& sql);

    // Prepares exactly one statement; text after it (other than blanks and
    // comments) raises an error.
    Statement prepare(std::string_view sql);

    // The statement for `sql`, prepared as prepare() does on first use and kept
    // with the connection for later calls with the same text. The caller
    // binds, steps and resets it. A bounded number of texts is kept: when
    // full, the one used longest ago is let go, but a statement a caller still
    // holds lives on until that caller lets go of it too.
    std::shared_ptr<Statement> cached(const std::string& sql);

    std::int64_t lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;

    sqlite3* handle() const { return db_.get(); }

private:
    ConnectionHandle db_;
    struct Kept {
        std::shared_ptr<Statement> statement;
        std::uint64_t lastUse = 0;
    };
    std::unordered_map<std::string, Kept> cache_;
    std::uint64_t uses_ = 0;
};

// One prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
public:
    Statement(Connection& connection, StatementHandle statement);

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t number);
    Statement& bindNull(int index);
    // Null/Empty as NULL, numbers and booleans as integers or reals, texts as text.
    Statement& bind(int index, const Variant& value);

    // Steps once: true when a row is ready, false when the statement is done.
    bool step();
    // Steps to the end, for statements without results.
    void run();
    void reset();

    bool isNull(int column) const;
    std::string text(int column) const;   // the column's bytes, NUL bytes included
    std::int64_t integer(int column) const;
    // The column as a variant: NULL as Null, an integer as a 32-bit number
    // (Double when it does not fit), a real as Double, text and blobs as Text.
    Variant value(int column) const;

private:
    Connection* connection_;
    StatementHandle statement_;
};

// BEGIN IMMEDIATE on construction; the destructor rolls back unless commit()
// ran. Not nestable: a connection runs one transaction at a time.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction() noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace corv::sqlite
