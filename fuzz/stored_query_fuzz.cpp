// Fuzzes the stored-query reader on the rows it reads: each input is a
// document of rows for the definition tables (QueryDetails, the link
// tables, the detail tables, BooleanExp and RelationalExp), imported and
// saved into an SQLite file as a program would store them, after which
// every query QueryDetails lists is rebuilt part by part, generated and
// logged. Checked: a query that LogStoredQuery takes is one whose every part
// could be read and whose statement could be generated, and the other way
// round. The definition tables are emptied again for the next input.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/mem_pool.h"
#include "datalayer/memstore/table_data.h"
#include "datalayer/memstore/xml_table_data.h"
#include "datalayer/persist/table_load.h"
#include "datalayer/persist/table_save.h"
#include "datalayer/sql/select_query.h"
#include "datalayer/sql/stored_query.h"
#include "fuzz/fuzz_site.hpp"
#include "tests/datalayer/sql/definition_tables.hpp"

namespace {

using fw::fuzz::Check;
using fw::fuzz::Site;
using fw::test::kDefinitionTables;

// The definition tables join the example's, on its connection; the
// start-up creates them.
void Prepare(const std::string &data) {
    Site::Append(data + "/datadictionary.txt", "storedqueries.xml\n");
    for (const char *table : kDefinitionTables) {
        Site::Append(data + "/dsn_table_map.txt", std::string(table) + " main\n");
    }
}

// The QUERY_IDs of the rows imported for QueryDetails.
std::set<int32_t> ImportedQueries() {
    std::set<int32_t> ids;
    TableData *details = GetTableDataByName("QueryDetails");
    const ColumnDefn *column = GetColumnDefnEntry("QueryDetails", "QUERY_ID");
    Check(column != nullptr);
    for (RowObject *row = details != nullptr ? details->firstRow : nullptr; row != nullptr;
         row = row->next) {
        char *text = ConvertColumnValueToString(row->values[0], column->dataType);
        if (text != nullptr) {
            ids.insert(static_cast<int32_t>(strtol(text, nullptr, 10)));
        }
        free(text);
    }
    return ids;
}

// Rebuilds the query part by part as a program would: whether every part
// was read and the statement generated.
bool Rebuilt(int32_t id) {
    SelectQuery *query = CreateSelectQuery();
    Check(query != nullptr);
    MemPool *pool = query->pool;
    bool read = ReadQueryColumns(id, query, pool) == 1 && ReadQueryTables(id, query, pool) == 1 &&
                ReadQueryJoins(id, query, pool) == 1 && ReadQueryGroupBy(id, query, pool) == 1 &&
                ReadQuerySort(id, query, pool) == 1 && ReadQueryCriteria(id, query, pool) == 1;
    char *statement = read ? GenerateSelectQuery(query) : nullptr;
    bool generated = statement != nullptr;
    free(statement);
    LogQueryCriteriaText(id, pool);
    FreeSelectQuery(query);
    return generated;
}

void EmptyDefinitionTables() {
    ConnectionHandle *handle = GetDBConnection(nullptr);
    Check(handle != nullptr);
    for (const char *table : kDefinitionTables) {
        Check(ExecuteUpdate(handle, ("delete from " + std::string(table)).c_str()) == 1);
    }
    Check(ReleaseDBConnection(nullptr) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Site &site = Site::Started(Prepare);
    // The pools a query is built in.
    static const bool pools = InitializeMemPool() == 1;
    Check(pools);
    Site::Here here(site);
    if (size > INT32_MAX) {
        return 0;
    }
    Check(UnLoadAllTable() == 1);
    if (LoadTableDataFromXMLBuffer(reinterpret_cast<const char *>(data),
                                   static_cast<int32_t>(size)) == 1) {
        for (const char *table : kDefinitionTables) {
            if (GetTableDataByName(table) != nullptr) {
                SaveTable(table);
            }
        }
        for (int32_t id : ImportedQueries()) {
            Check(Rebuilt(id) == (LogStoredQuery(id) == 1));
        }
        EmptyDefinitionTables();
    }
    Check(UnLoadAllTable() == 1);
    return 0;
}
