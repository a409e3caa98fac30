/*
 * Resolves, in its constructor, a table's connection name, the SQL generator for its dialect and a
 * pooled handle, in that order. The first step that fails is recorded in failure_, and the
 * constructor stops there. Release gives the handle back under the same connection name it was
 * taken with, and Renew releases the handle and then asks the pool again.
 */
#include "datalayer/persist/table_connection.hpp"

#include "agent/log.h"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"

namespace fw::persist {

TableConnection::TableConnection(const char *tableName, Purpose purpose) {
    bool mapped = IsDSNMapValid() == 1;
    const char *dialect = nullptr;
    if (mapped || purpose == Purpose::kSave) {
        const DataSourceMapEntry *entry = GetDataSourceMapEntry(tableName);
        if (entry == nullptr || entry->connectionName == nullptr) {
            failure_ = Failure::kNoMapEntry;
            return;
        }
        connection_ = entry->connectionName;
        named_ = true;
    }
    // A save without the map flag still takes its connection name from the map entry, but its
    // dialect comes from the dialect index, not from that connection's database type.
    dialect = mapped ? GetDatabaseTypeForConnection(connection_.c_str())
                     : GetDialectName(GetDialectIndex());
    generator_ = dialect != nullptr ? FindQueryGenerator(dialect) : nullptr;
    if (generator_ == nullptr) {
        LogError("No SQL generator for the dialect %s of table %s\n",
                 dialect != nullptr ? dialect : "(none)", tableName);
        failure_ = Failure::kNoGenerator;
        return;
    }
    handle_ = GetDBConnection(connectionName());
    if (handle_ == nullptr) {
        LogError("No database connection for table %s\n", tableName);
        failure_ = Failure::kNoHandle;
    }
}

void TableConnection::Release() {
    if (handle_ != nullptr) {
        ReleaseDBConnection(connectionName());
        handle_ = nullptr;
    }
}

bool TableConnection::Renew() {
    Release();
    handle_ = GetDBConnection(connectionName());
    return handle_ != nullptr;
}

}  // namespace fw::persist
