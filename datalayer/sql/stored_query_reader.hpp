// stored_query_reader.hpp - statements on the definition tables of stored
// queries, and their cells read by type. Internal to the data layer.
#ifndef FW_DATALAYER_SQL_STORED_QUERY_READER_HPP
#define FW_DATALAYER_SQL_STORED_QUERY_READER_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datalayer/db/db_provider.h"
#include "datalayer/memstore/result_set.h"

namespace fw::sql {

struct ResultSetDeleter {
    void operator()(ResultSet *set) const { FreeResultSet(set); }
};
using ResultSetPtr = std::unique_ptr<ResultSet, ResultSetDeleter>;

// A field of a definition row: absent (no row, no such column, a NULL
// cell), or its text.
struct Field {
    bool present = false;
    std::string text;
    const char *c_str() const { return present ? text.c_str() : nullptr; }
};

// The text of the current row's cell of column (letter case ignored), read
// by the cell's type.
Field TextField(const ResultSet &set, const char *column);

enum class IdentifierRead { kNumber, kAbsent, kNotANumber };

// The identifier in the current row's cell of column (letter case
// ignored; NULL: the first cell), read by the cell's type: an integer, a
// whole floating value or a decimal text, in the 32-bit range.
IdentifierRead IdentifierField(const ResultSet &set, const char *column, int32_t &id);

// The handles the definition tables are read on: each connection is taken
// once for the calling thread and given back when the object goes, so that
// no reader gives back a handle an outer reader still uses.
class DefinitionConnections {
  public:
    DefinitionConnections() = default;
    ~DefinitionConnections();
    DefinitionConnections(const DefinitionConnections &) = delete;
    DefinitionConnections &operator=(const DefinitionConnections &) = delete;

    // The calling thread's handle of table's connection: the one the
    // data-source map names, else the pool's only one. NULL after an ERROR
    // record.
    ConnectionHandle *For(const char *table);

    // Reads on handle, which the caller took and gives back, for the
    // connection it belongs to.
    void Lend(ConnectionHandle *handle);

  private:
    struct Taken {
        std::string name;  // empty: the pool's only connection
        ConnectionHandle *handle;
        bool lent;
    };
    std::vector<Taken> taken_;
};

// Runs the statement format (one %d, the identifier) on table's
// connection; the result, or NULL after an ERROR record naming the
// statement.
ResultSetPtr QueryDefinition(DefinitionConnections &connections, const char *table,
                             const char *format, int32_t id);

// QueryDefinition of a link statement: the identifier in the first cell of
// every row, in row order. false after an ERROR record when the statement
// fails or a cell holds no identifier.
bool LinkIdentifiers(DefinitionConnections &connections, const char *table, const char *format,
                     int32_t id, std::vector<int32_t> &ids);

}  // namespace fw::sql

#endif
