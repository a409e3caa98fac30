// index_entries.hpp - keeping the index tables of dominant tables up to date
// while a table is saved. Internal to the data layer.
#ifndef FW_DATALAYER_PERSIST_INDEX_ENTRIES_HPP
#define FW_DATALAYER_PERSIST_INDEX_ENTRIES_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "datalayer/db/db_provider.h"
#include "datalayer/dictionary/table_defn.h"
#include "datalayer/memstore/row_object.h"

namespace fw::persist {

// The index-table rows one table's rows own: for each of its foreign keys
// that leads to the key of an indexed dominant table, where the key value
// stands in the table's rows.
class IndexEntries {
  public:
    // Works out the foreign keys of tableName that lead to indexed dominant
    // tables, for statements in dialect.
    IndexEntries(const char *tableName, const char *dialect);

    // Whether no row of the table has index entries.
    bool empty() const { return targets_.empty(); }

    // Adds or removes the entries of row (whose own statement has run) on
    // handle, inside the caller's transaction. false after "Cannot Add Entry
    // Into Index Table\n" when a statement failed.
    bool Apply(ConnectionHandle *handle, const RowObject *row) const;

  private:
    struct Target {
        int32_t position;         // of the local column in the table's rows
        const ColumnDefn *local;  // the local column
        std::string dominant;     // the dominant table
        const char *keyColumn;    // its key column
    };

    bool Insert(ConnectionHandle *handle, const Target &target, const std::string &key) const;
    bool Remove(ConnectionHandle *handle, const Target &target, const std::string &key) const;

    std::string table_;
    std::string tableLiteral_;
    const char *dialect_;
    std::vector<Target> targets_;
};

}  // namespace fw::persist

#endif
