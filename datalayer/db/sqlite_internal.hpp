// sqlite_internal.hpp - what the SQLite provider's source files share.
#ifndef FW_DATALAYER_DB_SQLITE_INTERNAL_HPP
#define FW_DATALAYER_DB_SQLITE_INTERNAL_HPP

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "datalayer/db/db_provider.h"

namespace fw::db {

// Prepared statements kept by their text, the least recently used given up
// first. A statement is taken out while it runs and given back after, so a
// call that runs the same text meanwhile (a blob sink on the same handle)
// prepares one of its own instead of resetting one in use. A text is kept
// from its second use on: most texts run once (an insert with its values
// written in), and keeping each would only cost.
class StatementCache {
  public:
    explicit StatementCache(size_t capacity) : capacity_(capacity) {}
    ~StatementCache() { Clear(); }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    // The kept statement of text, taken out of the cache, or nullptr.
    sqlite3_stmt *Take(std::string_view text);

    // Resets statement and keeps it as the one of text (replacing the least
    // recently used when full); finalizes it instead when text was not given
    // back lately or the cache has one for text already.
    void GiveBack(std::string_view text, sqlite3_stmt *statement);

    // Finalizes every kept statement.
    void Clear();

  private:
    using Order = std::list<std::string>;
    struct Kept {
        sqlite3_stmt *statement;
        Order::iterator position;
    };

    // Whether a text of this hash was given back lately (and remembers it).
    bool SeenBefore(size_t hash);

    size_t capacity_;
    Order order_;                                      // most recently used first
    std::unordered_map<std::string_view, Kept> kept_;  // keys view the texts in order_
    std::array<size_t, 64> seen_{};                    // hashes of texts given back lately
    size_t nextSeen_ = 0;
};

// The provider's connection state, the providerConnection of a handle.
struct SqliteConnection {
    sqlite3 *db = nullptr;
    std::string file;  // as the entry named it, for messages
    // Every operation on the connection holds it; a blob sink called under
    // it may use the connection again.
    std::recursive_mutex lock;
    StatementCache statements{32};
    // A transaction begun through the provider is open; and the engine has
    // rolled it back by itself after a failed statement (a full disk), so
    // that statements until its end would each commit alone: they fail.
    bool transactionOpen = false;
    bool transactionLost = false;
};

inline SqliteConnection *SqliteOf(const ConnectionHandle *handle) {
    return handle != nullptr ? static_cast<SqliteConnection *>(handle->providerConnection)
                             : nullptr;
}

// Writes the engine's message for a failure with result code rc as one
// ERROR record ("SQLite diagnostic: error %d: %s\n").
void LogSqliteDiagnostic(sqlite3 *db, int rc);

// A statement of a text, prepared or taken from the connection's cache,
// reset and given back when it goes.
class PreparedStatement {
  public:
    PreparedStatement(SqliteConnection &connection, std::string_view text)
        : connection_(connection), text_(text) {}
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement &) = delete;
    PreparedStatement &operator=(const PreparedStatement &) = delete;

    // Prepares the text's first statement (or takes the kept one): SQLITE_OK,
    // with get() nullptr when the text holds no statement, or the engine's
    // result code. rest() is what follows the statement in the text; only
    // the statement of a text that holds no other is kept.
    int Prepare();
    sqlite3_stmt *get() const { return statement_; }
    std::string_view rest() const { return rest_; }

  private:
    SqliteConnection &connection_;
    std::string_view text_;
    std::string_view rest_;
    sqlite3_stmt *statement_ = nullptr;
};

// True when text holds nothing but blanks and semicolons (a text may hold
// comments and still no statement: preparing it tells).
bool IsBlank(std::string_view text);

// The ODBC SQL data type the SQLite ODBC driver reports for a column of
// declared type declared (NULL for an expression): the ODBC 2 codes, so the
// column's type code is the ODBC type table's.
int32_t SqlTypeOfDeclaredType(const char *declared);

}  // namespace fw::db

#endif
