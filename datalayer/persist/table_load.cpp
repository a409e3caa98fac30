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
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/custom_view.h"
#include "datalayer/memstore/notification.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/persist/data_files.hpp"
#include "datalayer/persist/row_work.hpp"
#include "datalayer/persist/table_connection.hpp"
#include "util/folded_name.hpp"

namespace {

using fw::persist::TableConnection;

// What to read, and into what.
struct LoadRequest {
    const char *name;       // of the in-memory table or view
    const char *tableName;  // whose definition, connection and rows
    std::string statement;
    bool asView;
    const char *failedStatement;  // the ERROR record of a statement that fails
};

void FreeUnregistered(TableData *table) {
    FreeTableData(table);
    free(table);
}

// Runs the request's statement on the table's connection, which is given
// back right after it.
ResultSet *RunSelect(const LoadRequest &request, std::string &dialect) {
    TableConnection connection(request.tableName, TableConnection::Purpose::kLoad);
    if (!connection.ok()) {
        if (connection.failure() == TableConnection::Failure::kNoMapEntry) {
            LogError("Table %s has no entry in the data-source map; it is not loaded\n",
                     request.tableName);
        }
        return nullptr;
    }
    dialect = connection.dialect();
    ResultSet *set = ExecuteQuery(connection.handle(), request.statement.c_str());
    connection.Release();
    if (set == nullptr) {
        LogError(request.failedStatement, request.tableName);
    }
    return set;
}

// The result must have the definition's columns: a table read with columns
// shifted or missing would put every value in the wrong column.
bool ColumnsMatch(const ResultSet *set, const TableDefn *definition, const char *name) {
    int32_t count = definition->columnVect != nullptr ? definition->columnVect->count : 0;
    bool same = set->columnCount == count;
    int32_t i = 0;
    for (const VectorNode *node = definition->columnVect != nullptr ? definition->columnVect->head
                                                                    : nullptr;
         same && node != nullptr; node = node->next, ++i) {
        const char *given = set->columns[i].name;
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

// Reads the request's rows into a new table or view that is not registered
// yet; NULL, after an ERROR record, when anything fails.
TableData *ReadTable(const LoadRequest &request) {
    std::string dialect;
    ResultSet *set = RunSelect(request, dialect);
    if (set == nullptr) {
        return nullptr;
    }
    TableDefn *definition = GetTableDefn(request.tableName);
    TableData *table = nullptr;
    if (definition == nullptr) {
        LogError("Error in getting Table Definition for %s\n", request.tableName);
    } else if (ColumnsMatch(set, definition, request.name)) {
        if (!request.asView) {
            table = NewTableData(request.name, definition, nullptr);
        } else if (CustomViewDefn *view = ViewOver(definition)) {
            table = NewTableData(request.name, nullptr, view);
            if (table == nullptr) {
                FreeCustomViewDefn(view);
                free(view);
            }
        }
        if (table == nullptr) {
            LogError("MEMORY_ALLOCATION_FAILURE\n");
        }
    }
    while (table != nullptr && GotoNextResultSetRow(set) != nullptr) {
        RowObject *row = ConvertResultSetToRowObject(set, dialect.c_str(), request.tableName);
        if (row == nullptr || AppendRowObject(table, row) != 1) {
            LogError("A row of %s read from the database cannot be kept; %s is not loaded\n",
                     request.tableName, request.name);
            FreeUnregistered(table);
            table = nullptr;
        }
    }
    FreeResultSet(set);
    return table;
}

void Announce(TableData *table) {
    for (RowObject *row = table->firstRow; row != nullptr; row = row->next) {
        SendNotification(row, table->name);
    }
}

void WarnOfUnsavedChanges(const TableData *table, const char *what) {
    int32_t pending = fw::persist::CountPendingChanges(table);
    if (pending > 0) {
        LogError("Table %s is %s with %d changes that were not saved\n", table->name, what,
                 pending);
    }
}

void Discard(TableData *table) {
    UnregisterTableData(table);
    FreeUnregistered(table);
}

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

LoadRequest TableRequest(const char *tableName) {
    return LoadRequest{tableName, tableName,
                       tableName != nullptr ? std::string("select * from ") + tableName : "",
                       false, "Error in executing select query for %s\n"};
}

LoadRequest QueryRequest(const char *tableName, const char *statement) {
    return LoadRequest{tableName, tableName, statement != nullptr ? statement : "", false,
                       "Error in executing select query \n"};
}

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
        WarnOfUnsavedChanges(old, "read again");
        Discard(old);
    }
    if (RegisterTableData(fresh) != 1) {
        LogError("CreateTable Failed \n");
        FreeUnregistered(fresh);
        return;
    }
    Announce(fresh);
}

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

int LoadTable(const char *tableName) {
    LogTrace("\nLoading Table : %s\n", tableName != nullptr ? tableName : "(none)");
    return fw::Guarded(0, fw::kLogAllocationFailure, [&] { return Load(TableRequest(tableName)); });
}

int LoadTableByQuery(const char *tableName, const char *statement) {
    LogTrace("\t@@@@@ Inside LoadTableByQuery() @@@@@\n");
    LogTrace("\nLoading Table : %s\n", tableName != nullptr ? tableName : "(none)");
    LogTrace("\nSelect Query  : %s\n", statement != nullptr ? statement : "(none)");
    if (statement == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::kLogAllocationFailure,
                       [&] { return Load(QueryRequest(tableName, statement)); });
}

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
    while (VectorNode *head = GetTableDataList()->head) {
        auto *table = static_cast<TableData *>(head->element);
        WarnOfUnsavedChanges(table, "unloaded");
        Discard(table);
    }
    return 1;
}

int UnLoadTable(const char *tableName) {
    LogTrace("\t@@@@@ UnLoadTable() @@@@@\n");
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
    return fw::Guarded(0, fw::kLogAllocationFailure, Reload);
}
