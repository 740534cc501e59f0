/*
 * Wraps the SQLite C interface. Connection owns the database handle and a cache of prepared
 * statements, Statement binds, steps and reads columns, and Transaction brackets work with BEGIN
 * IMMEDIATE and COMMIT or ROLLBACK. Every result code goes through Connection::check, which turns
 * a failure into a database Error carrying SQLite's message.
 */
#include "Sqlite.h"

#include "HostErrors.h"
#include "host/Error.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace corv::sqlite {
namespace {

// How long a statement waits for another process's lock before failing.
constexpr int kBusyTimeoutMs = 5000;

// Statement texts a connection keeps prepared; when full, the one used longest ago goes.
constexpr std::size_t kCachedStatements = 32;

[[noreturn]] void raiseDatabase(const std::string& message) {
    throw Error(refhost::errnum::Database, refhost::kSource, message);
}

}  // namespace

void ConnectionCloser::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

void StatementFinalizer::operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }

Connection::Connection(const std::string& path, Mode mode) {
    // NOMUTEX means SQLite does not serialize calls on this connection, so it must not be used
    // from two threads at once. CREATE is added only in Mode::Create, so opening a missing file
    // fails otherwise.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == Mode::Create) flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // The handle is kept before the check because SQLite can return one even when the open fails;
    // the closer frees it when the constructor throws.
    db_.reset(raw);
    if (rc != SQLITE_OK) {
        const std::string reason = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        throw Error(refhost::errnum::DatabaseFile, refhost::kSource,
                    "cannot open database '" + path + "': " + reason);
    }
    check(sqlite3_extended_result_codes(db_.get(), 1));
    check(sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs));
}

// The kept statements go before the connection handle closes.
Connection::~Connection() { cache_.clear(); }

int Connection::check(int rc) const {
    // Extended codes keep the primary code in the low byte: 1555, a primary-key conflict, masks to
    // 19, a constraint failure, and so raises.
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return rc;
    default: break;
    }
    // The connection's message belongs to the last failed call; fall back to
    // the code's generic text when the connection holds none for this code.
    const int last = sqlite3_extended_errcode(db_.get());
    raiseDatabase(last == rc ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc));
}

void Connection::exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        raiseDatabase(text);
    }
}

Statement Connection::prepare(std::string_view sql) {
    // SQLite stops reading at a NUL byte and would silently ignore the rest.
    if (sql.find('\0') != std::string_view::npos) raiseDatabase("statement contains a NUL byte");
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) raiseDatabase("statement too long");
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    check(sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, &tail));
    StatementHandle statement(raw);
    if (!statement) raiseDatabase("no SQL statement given");

    // tail marks where the first statement ends, and preparing the rest shows whether a second
    // statement follows. "SELECT 1;" leaves an empty rest and passes; "SELECT 1; SELECT 2" raises,
    // and the second handle is finalized on the way out.
    const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
    sqlite3_stmt* next = nullptr;
    check(sqlite3_prepare_v2(db_.get(), rest.data(), static_cast<int>(rest.size()), &next, nullptr));
    if (next) {
        const StatementHandle second(next);
        raiseDatabase("only one SQL statement may be given");
    }
    return Statement(*this, std::move(statement));
}

std::shared_ptr<Statement> Connection::cached(const std::string& sql) {
    // A hit stamps the entry with a new use count, so eviction picks the entry with the lowest
    // stamp.
    if (auto kept = cache_.find(sql); kept != cache_.end()) {
        kept->second.lastUse = ++uses_;
        return kept->second.statement;
    }
    auto statement = std::make_shared<Statement>(prepare(sql));
    // A statement that is evicted stays alive while a caller still holds its shared pointer.
    if (cache_.size() >= kCachedStatements) {
        auto oldest = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        cache_.erase(oldest);
    }
    cache_.emplace(sql, Kept{statement, ++uses_});
    return statement;
}

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_.get()); }

int Connection::changes() const { return sqlite3_changes(db_.get()); }

bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

Statement::Statement(Connection& connection, StatementHandle statement)
    : connection_(&connection), statement_(std::move(statement)) {}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT: SQLite copies the bytes; the empty view still binds '' (not NULL).
    connection_->check(sqlite3_bind_text64(statement_.get(), index, text.empty() ? "" : text.data(),
                                           text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
    connection_->check(sqlite3_bind_int64(statement_.get(), index, number));
    return *this;
}

Statement& Statement::bindNull(int index) {
    connection_->check(sqlite3_bind_null(statement_.get(), index));
    return *this;
}

Statement& Statement::bind(int index, const Variant& value) {
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Null: return bindNull(index);
    // A flag binds as 1 or 0; any type not listed here raises a type mismatch.
    case VarType::Boolean: return bind(index, std::int64_t{value.toDouble() != 0.0 ? 1 : 0});
    case VarType::Int16:
    case VarType::Int32: return bind(index, std::int64_t{value.toInt32()});
    case VarType::Double:
        connection_->check(sqlite3_bind_double(statement_.get(), index, value.toDouble()));
        return *this;
    case VarType::Text: return bind(index, value.text());
    default: raiseStandard(errc::TypeMismatch);
    }
}

// Returns true on a row and false when the statement is done; any failure throws through check.
bool Statement::step() { return (connection_->check(sqlite3_step(statement_.get())) & 0xff) == SQLITE_ROW; }

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(statement_.get());
    // Because the bindings are cleared too, a parameter left unbound on the next use reads NULL
    // rather than the previous value.
    sqlite3_clear_bindings(statement_.get());
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
    // The text is fetched before its byte count, the order SQLite requires. A NULL column gives a
    // null pointer and so the empty string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    const int size = sqlite3_column_bytes(statement_.get(), column);
    return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

Variant Statement::value(int column) const {
    switch (sqlite3_column_type(statement_.get(), column)) {
    case SQLITE_NULL: return Variant::null();
    case SQLITE_INTEGER: {
        const std::int64_t number = integer(column);
        // Integers within the 32-bit range become Int32; larger ones, such as 3000000000, become
        // Double. Text and blob columns both read as text.
        if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
            return Variant(static_cast<std::int32_t>(number));
        return Variant(static_cast<double>(number));
    }
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(statement_.get(), column));
    default: return Variant(text(column));
    }
}

// IMMEDIATE takes the write lock at the start, so a clash with another writer fails here, after
// the busy timeout, rather than at the first write.
Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() noexcept {
    // Without a commit, as when an exception leaves the scope, the work is rolled back. The result
    // is ignored because the destructor is noexcept.
    if (!done_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    // done_ is set only after COMMIT succeeds, so a failed COMMIT still leads to the rollback in
    // the destructor.
    done_ = true;
}

}  // namespace corv::sqlite
