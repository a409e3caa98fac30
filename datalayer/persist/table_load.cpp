// Tables read from the database into memory whole, and released again.
#include "datalayer/persist/table_load.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/custom_view.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/memstore/table_registration.hpp"
#include "datalayer/persist/data_files.hpp"
#include "datalayer/persist/row_work.hpp"
#include "datalayer/persist/sql_literals.hpp"
#include "datalayer/persist/table_connection.hpp"
#include "datalayer/sql/sql_generate.hpp"
#include "util/folded_name.hpp"

namespace {

using fw::persist::TableConnection;

// What to read, and into what.
struct LoadRequest {
    const char *name;       // of the in-memory table or view
    const char *tableName;  // whose definition, connection and rows
    // The select run on the table's connection. TableRequest and QueryRequest leave it empty for a
    // null table name or statement.
    std::string statement;
    // Set only by LoadViewByQuery: the rows go into a custom view over every column of tableName
    // instead of a table holding the definition.
    bool asView;
    // A printf format given tableName as its argument; the query forms have no %s and ignore it.
    const char *failedStatement;  // the ERROR record of a statement that fails
};

// Frees the contents and then the struct. It is only for tables the registry does not hold: ones
// never registered, or ones Discard has unregistered first.
void FreeUnregistered(TableData *table) {
    FreeTableData(table);
    free(table);
}

// The result must have the definition's columns: a table read with columns
// shifted or missing would put every value in the wrong column.
bool ColumnsMatch(const ResultSetColumn *columns, int32_t columnCount, const TableDefn *definition,
                  const char *name) {
    // Example: a definition of three columns and a result of four fails on the count before any
    // name is compared. A result column the driver left unnamed (null or empty) matches whatever
    // definition column stands in its place.
    int32_t count = definition->columnVect != nullptr ? definition->columnVect->count : 0;
    bool same = columnCount == count;
    int32_t i = 0;
    for (const VectorNode *node = definition->columnVect != nullptr ? definition->columnVect->head
                                                                    : nullptr;
         same && node != nullptr; node = node->next, ++i) {
        // i walks the result columns in step with the definition's nodes; the counts are equal
        // once the loop runs, so columns[i] stays in range.
        const char *given = columns[i].name;
        same = given == nullptr || *given == '\0' ||
               strcasecmp(given, static_cast<const ColumnDefn *>(node->element)->columnName) == 0;
    }
    if (!same) {
        LogError(
            "\nLoadTable Failed for %s table as there is mismatch between table definition in "
            "datadictionary and actual table in database\n",
            name);
    }
    return same;
}

// A view over every column of definition, in order.
CustomViewDefn *ViewOver(TableDefn *definition) {
    // names is a one-element array holding a copy of the table name. Ownership of names and
    // columns passes to CreateCustomViewDefn only when every step succeeded; otherwise everything
    // built here is freed below, including when CreateCustomViewDefn itself returns null.
    Vector *columns = CreateVector();
    auto **names = static_cast<char **>(calloc(1, sizeof(char *)));
    bool ok = columns != nullptr && names != nullptr &&
              (names[0] = strdup(definition->tableName)) != nullptr;
    for (VectorNode *node = definition->columnVect != nullptr ? definition->columnVect->head
                                                              : nullptr;
         ok && node != nullptr; node = node->next) {
        auto *column = static_cast<ColumnDefn *>(node->element);
        LogTrace("%s\t", column->columnName);
        ViewColumnDefn *viewColumn = CreateViewColumnDefn(column->columnName, 0, 0, column);
        ok = viewColumn != nullptr && AddElementValue(columns, viewColumn) == 1;
        // A view column that AddElementValue refused is not in the vector, so it is freed here.
        // Those already added are freed by the cleanup walk.
        if (!ok) {
            free(viewColumn);
        }
    }
    CustomViewDefn *view = ok ? CreateCustomViewDefn(1, names, columns) : nullptr;
    if (view == nullptr) {
        for (VectorNode *node = columns != nullptr ? columns->head : nullptr; node != nullptr;
             node = node->next) {
            free(node->element);
        }
        if (columns != nullptr) {
            FreeVector(columns);
            free(columns);
        }
        if (names != nullptr) {
            free(names[0]);
        }
        free(names);
    }
    return view;
}

// A table or view being read, row by row, before it is registered. Each
// row's values arrive in the types the driver reported and are kept as
// they are where that is their column's type; the others are made again in
// their column's type, as the dialect's row conversion makes them.
class TableReading {
  public:
    // request_ is kept by reference, so the request must outlive the reading. dialect_ may be
    // null, and TakeColumns then refuses the read.
    TableReading(const LoadRequest &request, TableDefn *definition, const char *dialect)
        : request_(request),
          definition_(definition),
          dialect_(fw::persist::DialectFactsOf(dialect)) {}
    // A table not taken by Release is freed, so every failed or refused read leaves no partial
    // table behind.
    ~TableReading() {
        if (table_ != nullptr) {
            FreeUnregistered(table_);
        }
    }
    TableReading(const TableReading &) = delete;
    TableReading &operator=(const TableReading &) = delete;

    // The sink of ExecuteQueryRows.
    static int Take(const ResultSetColumn *columns, int32_t count, unsigned char **values,
                    int32_t *lengths, void *reading) {
        // A null values pointer marks the call that describes the columns; every other call
        // carries one row. The 1 or 0 returned tells whether that call was accepted.
        auto *self = static_cast<TableReading *>(reading);
        if (values == nullptr) {
            return self->TakeColumns(columns, count) ? 1 : 0;
        }
        return self->TakeRow(columns, values, lengths) ? 1 : 0;
    }
    // Whether the reading stopped for a reason of its own (logged).
    bool refused() const { return refused_; }
    // Hands the table over, so the destructor no longer frees it.
    TableData *Release() {
        TableData *table = table_;
        table_ = nullptr;
        return table;
    }

  private:
    // Refuses when there are no dialect facts, the columns differ from the definition, or the
    // table cannot be made, checked in that order. types_ then gets one type per definition
    // column, and its size is how many values TakeRow handles in each row.
    bool TakeColumns(const ResultSetColumn *columns, int32_t count) {
        refused_ = dialect_ == nullptr ||
                   !ColumnsMatch(columns, count, definition_, request_.name) || !MakeTable();
        for (VectorNode *node = refused_ ? nullptr : definition_->columnVect->head; node != nullptr;
             node = node->next) {
            types_.push_back(static_cast<const ColumnDefn *>(node->element)->dataType);
        }
        return !refused_;
    }

    // The row's value cells and both arrays are handled here. A converted value replaces the
    // driver's one, which is freed. When no row object can be made, every value and both arrays
    // are freed.
    bool TakeRow(const ResultSetColumn *columns, unsigned char **values, int32_t *lengths) {
        bool whole = true;
        for (size_t i = 0; i < types_.size(); ++i) {
            // Null cells (SQL NULL) are left as they are.
            if (values[i] != nullptr && !KeptAsItIs(columns[i].type, types_[i])) {
                int32_t length = 0;
                unsigned char *made =
                    fw::sql::ConvertValue(*dialect_, columns[i].type, values[i],
                                          static_cast<uint32_t>(lengths[i]), types_[i], length);
                free(values[i]);
                values[i] = made;
                // A failed conversion leaves a null with length 0 and makes the row not whole. The
                // row is then dropped and the whole load refused, rather than kept with a missing
                // value.
                lengths[i] = made != nullptr ? length : 0;
                whole = whole && made != nullptr;
            }
        }
        RowObject *row = whole ? CreateNewRowObject(values, lengths) : nullptr;
        if (row == nullptr) {
            for (size_t i = 0; i < types_.size(); ++i) {
                free(values[i]);
            }
            free(values);
            free(lengths);
            LogError("A row of %s read from the database cannot be kept; %s is not loaded\n",
                     request_.tableName, request_.name);
            refused_ = true;
            return false;
        }
        // Marks the row as read from the database, replacing any flags it had.
        row->flags = ROW_FROM_DB;
        AppendRowObject(table_, row);
        return true;
    }

    // A value of the column's own type is kept; so is a text for a text
    // column: the conversion would copy it unchanged. (Long binary values
    // of a dialect that writes them in hexadecimal are not texts.)
    bool KeptAsItIs(uint8_t cellType, uint8_t columnType) const {
        // Example: a VARCHAR cell for a TEXT column is kept, and an INTEGER cell for a VARCHAR
        // column is converted. In a hex-blob dialect, a BLOB column is always converted, even when
        // the cell type is BLOB.
        auto isText = [](uint8_t type) {
            return type == KEL_SQL_CHAR || type == KEL_SQL_VARCHAR || type == KEL_SQL_TEXT;
        };
        if (columnType == KEL_SQL_BLOB && dialect_->hexBlobs) {
            return false;
        }
        return cellType == columnType || (isText(cellType) && isText(columnType));
    }

    // A table gets the definition; a view gets no definition but a view over all its columns. When
    // NewTableData fails for a view, the view is freed here because nothing took it. When ViewOver
    // fails, table_ stays null and the same error is logged.
    bool MakeTable() {
        if (!request_.asView) {
            table_ = NewTableData(request_.name, definition_, nullptr);
        } else if (CustomViewDefn *view = ViewOver(definition_)) {
            table_ = NewTableData(request_.name, nullptr, view);
            if (table_ == nullptr) {
                FreeCustomViewDefn(view);
                free(view);
            }
        }
        if (table_ == nullptr) {
            LogError("MEMORY_ALLOCATION_FAILURE\n");
        }
        return table_ != nullptr;
    }

    const LoadRequest &request_;
    TableDefn *definition_;
    const fw::sql::DialectFacts *dialect_;
    std::vector<uint8_t> types_;  // of the definition's columns
    TableData *table_ = nullptr;
    bool refused_ = false;
};

// Reads the request's rows into a new table or view that is not registered
// yet; NULL, after an ERROR record, when anything fails. The rows are
// converted as they arrive, never all kept twice.
TableData *ReadTable(const LoadRequest &request) {
    // Steps run in order: the definition, the connection, then the query. The handle goes back
    // right after the query and before the table is returned, so it is held only while the rows
    // are read.
    TableDefn *definition = GetTableDefn(request.tableName);
    if (definition == nullptr) {
        LogError("Error in getting Table Definition for %s\n", request.tableName);
        return nullptr;
    }
    TableConnection connection(request.tableName, TableConnection::Purpose::kLoad);
    if (!connection.ok()) {
        // Only a missing map entry is reported here. The generator and handle failures were logged
        // when the connection was built.
        if (connection.failure() == TableConnection::Failure::kNoMapEntry) {
            LogError("Table %s has no entry in the data-source map; it is not loaded\n",
                     request.tableName);
        }
        return nullptr;
    }
    TableReading reading(request, definition, connection.dialect());
    int read = ExecuteQueryRows(connection.handle(), request.statement.c_str(), TableReading::Take,
                                &reading);
    connection.Release();
    if (read != 1) {
        // A refused reading has logged its own reason already. Otherwise the statement failed, and
        // the request's message names the table.
        if (!reading.refused()) {
            LogError(request.failedStatement, request.tableName);
        }
        return nullptr;
    }
    return reading.Release();
}

// Each row is sent to the listeners once, and only when there are any listeners.
void Announce(TableData *table) {
    if (HasNotificationListeners() != 1) {
        return;
    }
    for (RowObject *row = table->firstRow; row != nullptr; row = row->next) {
        SendNotification(row, table->name);
    }
}

// what completes the message, for example "Table orders is unloaded with 3 changes that were not
// saved". Nothing is logged for zero pending changes.
void WarnOfUnsavedChanges(const TableData *table, const char *what) {
    int32_t pending = fw::persist::CountPendingChanges(table);
    if (pending > 0) {
        LogError("Table %s is %s with %d changes that were not saved\n", table->name, what,
                 pending);
    }
}

// Unregistering comes before freeing, so the registry never points at a freed table.
void Discard(TableData *table) {
    UnregisterTableData(table);
    FreeUnregistered(table);
}

// A name already registered is refused before any query is run. If registration fails, the built
// table is freed, leaving memory as it was.
int Load(const LoadRequest &request) {
    if (request.name == nullptr || request.tableName == nullptr) {
        return 0;
    }
    if (GetTableDataByName(request.name) != nullptr) {
        LogError("CreateTable Failed \n");
        return 0;
    }
    TableData *table = ReadTable(request);
    if (table == nullptr) {
        return 0;
    }
    if (RegisterTableData(table) != 1) {
        LogError("CreateTable Failed \n");
        FreeUnregistered(table);
        return 0;
    }
    Announce(table);
    return 1;
}

// Example: "orders" gives "select * from orders". A null name gives an empty statement, which Load
// never runs because it rejects the null name first.
LoadRequest TableRequest(const char *tableName) {
    return LoadRequest{tableName, tableName,
                       tableName != nullptr ? std::string("select * from ") + tableName : "", false,
                       "Error in executing select query for %s\n"};
}

// A null statement becomes empty; LoadTableByQuery rejects it before this is reached.
LoadRequest QueryRequest(const char *tableName, const char *statement) {
    return LoadRequest{tableName, tableName, statement != nullptr ? statement : "", false,
                       "Error in executing select query \n"};
}

// Each entry goes through the public LoadTable or LoadTableByQuery, so each load is guarded on its
// own and one failure does not stop the rest.
void LoadEntries(const std::vector<fw::persist::LoadEntry> &entries) {
    for (const fw::persist::LoadEntry &entry : entries) {
        if (entry.statement.empty()) {
            LogTrace("LOADTABLE : %s\n", entry.table.c_str());
            LoadTable(entry.table.c_str());
        } else {
            LogTrace("LOADTABLE_QUERY : %s\n", entry.statement.c_str());
            LoadTableByQuery(entry.table.c_str(), entry.statement.c_str());
        }
    }
}

// Returns 1 once the file is open, whatever the loads themselves return.
int LoadListing(fw::db::ConfigFile &file) {
    if (!file.IsOpen()) {
        LogError("Cannot open LoadTableList Entry File.\n");
        return 0;
    }
    LoadEntries(fw::persist::ReadLoadEntries(file));
    return 1;
}

// Puts fresh in the place of the table of its name, if any.
void Replace(TableData *fresh) {
    if (TableData *old = GetTableDataByName(fresh->name)) {
        // Registering fresh can fail; the old rows go only once it has not.
        if (!fw::memstore::ReplaceRegisteredTable(old, fresh)) {
            LogError("Table %s could not be read again; it keeps the rows it had\n", fresh->name);
            FreeUnregistered(fresh);
            return;
        }
        // Counted and logged before old is freed, because freeing it discards those changes.
        WarnOfUnsavedChanges(old, "read again");
        FreeUnregistered(old);
    } else if (RegisterTableData(fresh) != 1) {
        LogError("CreateTable Failed \n");
        FreeUnregistered(fresh);
        return;
    }
    Announce(fresh);
}

// Every listed name is recorded even when its read fails, so a table that could not be read again
// stays loaded rather than being unloaded as unlisted.
int Reload() {
    fw::persist::DataPlace place;
    fw::db::ConfigFile file = fw::persist::OpenAtEitherPlace("loadtablelist.txt", &place);
    if (!file.IsOpen()) {
        LogError("Cannot open LoadTableList Entry File.\n");
        return 0;
    }
    std::unordered_set<std::string, fw::util::FoldedHash, fw::util::FoldedEqual> listed;
    for (const fw::persist::LoadEntry &entry : fw::persist::ReadLoadEntries(file)) {
        listed.insert(entry.table);
        LoadRequest request = entry.statement.empty()
                                  ? TableRequest(entry.table.c_str())
                                  : QueryRequest(entry.table.c_str(), entry.statement.c_str());
        if (TableData *fresh = ReadTable(request)) {
            Replace(fresh);
        } else if (GetTableDataByName(entry.table.c_str()) != nullptr) {
            LogError("Table %s could not be read again; it keeps the rows it had\n",
                     entry.table.c_str());
        }
    }
    // Unlisted tables are collected first and discarded afterwards, because Discard changes the
    // list being walked.
    std::vector<TableData *> unlisted;
    for (VectorNode *node = GetTableDataList()->head; node != nullptr; node = node->next) {
        auto *table = static_cast<TableData *>(node->element);
        if (listed.count(table->name) == 0) {
            unlisted.push_back(table);
        }
    }
    for (TableData *table : unlisted) {
        WarnOfUnsavedChanges(table, "unloaded");
        Discard(table);
    }
    return 1;
}

}  // namespace

int LoadAllTables(void) {
    LogTrace("\t@@@@@ Inside LoadAllTables() @@@@@\n");
    // Guarded runs the work with 0 as its fallback result.
    return fw::Guarded(0, fw::kLogAllocationFailure, [] {
        fw::persist::DataPlace place;
        fw::db::ConfigFile file = fw::persist::OpenAtEitherPlace("loadtablelist.txt", &place);
        return LoadListing(file);
    });
}

int LoadTablesFromFile(const char *path) {
    LogTrace("\t@@@@@ Inside LoadTablesFromFile() @@@@@\n");
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        fw::db::ConfigFile file = fw::db::OpenConfigFile(path);
        return LoadListing(file);
    });
}

// A null tableName is logged as "(none)" and gets 0 from Load.
int LoadTable(const char *tableName) {
    LogTrace("\nLoading Table : %s\n", tableName != nullptr ? tableName : "(none)");
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] { return Load(TableRequest(tableName)); });
}

int LoadTableByQuery(const char *tableName, const char *statement) {
    LogTrace("\t@@@@@ Inside LoadTableByQuery() @@@@@\n");
    LogTrace("\nLoading Table : %s\n", tableName != nullptr ? tableName : "(none)");
    LogTrace("\nSelect Query  : %s\n", statement != nullptr ? statement : "(none)");
    // A null statement is rejected before any request is built.
    if (statement == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure,
                       [&] { return Load(QueryRequest(tableName, statement)); });
}

// A null viewName or tableName reaches Load and gets 0 there.
int LoadViewByQuery(const char *viewName, const char *tableName, const char *statement) {
    LogTrace("@@@ Inside LoadViewByQuery @@@\n");
    LogTrace("\nLoading View Data : %s\n", viewName != nullptr ? viewName : "(none)");
    if (statement == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] {
        return Load(LoadRequest{viewName, tableName, statement, true,
                                "Error in executing select query \n"});
    });
}

int UnLoadAllTable(void) {
    LogTrace("@@@ Inside UnLoadAllTable @@@\n");
    // Takes the head each time: Discard unregisters it, so the next table becomes the head, and
    // the loop ends on an empty list.
    while (VectorNode *head = GetTableDataList()->head) {
        auto *table = static_cast<TableData *>(head->element);
        WarnOfUnsavedChanges(table, "unloaded");
        Discard(table);
    }
    return 1;
}

int UnLoadTable(const char *tableName) {
    LogTrace("\t@@@@@ UnLoadTable() @@@@@\n");
    // An unknown name returns 0 with nothing logged.
    TableData *table = GetTableDataByName(tableName);
    if (table == nullptr) {
        return 0;
    }
    WarnOfUnsavedChanges(table, "unloaded");
    Discard(table);
    return 1;
}

int ReloadTableData(void) {
    LogTrace("\t@@@@@ Inside ReloadTableData() @@@@@\n");
    // The whole reload runs under a single guard, so its fallback result is 0.
    return fw::Guarded(0, fw::kLogAllocationFailure, Reload);
}
