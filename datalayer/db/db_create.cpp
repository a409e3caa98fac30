/*
 * Creates a database and the data dictionary's tables over pooled connections. Each operation
 * takes the calling thread's handle with GetDBConnection, runs one generated statement through
 * ExecuteUpdate, and gives the handle back with ReleaseDBConnection. Table statements come from
 * the query generators. CreateAllTables uses GenerateCreateTableQuery and the map's connection for
 * each table, while CreateTableInDB picks a generator by dialect itself.
 */
#include "datalayer/db/db_create.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/query_dispatch.h"
#include "datalayer/dictionary/table_registry.h"

namespace {

// Gives ERROR records "(none)" in place of a NULL name.
const char *Shown(const char *text) {
    return text != nullptr ? text : "(none)";
}

// A database name goes into the statement as it is, so only a plain
// identifier is taken.
bool IsPlainIdentifier(const char *name) {
    // For example, "shop_db" and "$tmp1" pass, while "2shop", "shop-db" and an empty name fail.
    // Any other character would become part of the statement text.
    if (name == nullptr || *name == '\0' || isdigit(static_cast<unsigned char>(*name))) {
        return false;
    }
    for (const char *c = name; *c != '\0'; ++c) {
        if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '$') {
            return false;
        }
    }
    return true;
}

// Whether a connection of this dialect can create a database: an SQLite
// or embedded Firebird database is a file made outside any connection.
bool CreatesDatabases(const char *dialect) {
    // A NULL dialect, meaning the connection's type is not known, is let through, and the
    // statement is tried.
    return dialect == nullptr ||
           (strcasecmp(dialect, "SQLITE") != 0 && strcasecmp(dialect, "FIREBIRD") != 0);
}

// Runs a generated statement on the calling thread's handle of the named
// connection and releases it again.
int ExecuteOnConnection(const char *connectionName, const char *statement) {
    ConnectionHandle *handle = GetDBConnection(connectionName);
    int done = ExecuteUpdate(handle, statement);
    // The handle is released only when one was obtained. With no free handle, ExecuteUpdate still
    // receives NULL and its result is returned unchanged.
    if (handle != nullptr) {
        ReleaseDBConnection(connectionName);
    }
    return done;
}

}  // namespace

int CreateDB(const char *databaseName) {
    LogTrace("@@@ Inside CreateDB @@@\n");
    return fw::Guarded(0, fw::kLogFailure, [&] {
        ConnectionHandle *handle = GetDBConnection(nullptr);
        if (handle == nullptr) {
            LogError("Cannot create DB.  Connection not established.\n");
            return 0;
        }
        // The dialect is looked up by the handle's own connection name, since the caller names no
        // connection.
        const char *dialect = GetDatabaseTypeForConnection(handle->connectionName);
        int done = 0;
        if (!IsPlainIdentifier(databaseName)) {
            LogError("Cannot create database %s: the name is not a plain identifier.\n",
                     Shown(databaseName));
        } else if (!CreatesDatabases(dialect)) {
            LogError("Cannot create database %s: a %s connection cannot create databases.\n",
                     databaseName, dialect);
        } else {
            std::string statement = std::string("create database ") + databaseName;
            done = ExecuteUpdate(handle, statement.c_str());
            if (done != 1) {
                LogError("Cannot create database %s.\n", databaseName);
            }
        }
        // Reached on every path once a handle was obtained, including refused names and refused
        // dialects.
        ReleaseDBConnection(nullptr);
        // Any result other than exactly 1 counts as failure.
        return done == 1 ? 1 : 0;
    });
}

int CreateAllTables(void) {
    LogTrace("@@@ Inside CreateAllTables @@@\n");
    // A NULL registry skips the loop, and the function returns 1.
    Vector *definitions = GetTableDefnList();
    for (VectorNode *node = definitions != nullptr ? definitions->head : nullptr; node != nullptr;
         node = node->next) {
        const char *table = static_cast<const TableDefn *>(node->element)->tableName;
        char *statement = GenerateCreateTableQuery(table);
        // The statement is freed whether or not it ran. The first failure stops the loop, and the
        // tables created before it remain.
        int done = ExecuteOnConnection(GetConnectionNameForTable(table), statement);
        free(statement);
        if (done != 1) {
            LogError("Cannot create table %s.\n", table);
            return 0;
        }
    }
    return 1;
}

int CreateTableInDB(const char *tableName, const char *connectionName) {
    LogTrace("@@@ Inside CreateTableInDB @@@\n");
    // For example, with the flag cleared and dialect index 3, the "SQLITE" generator is used
    // whatever the connection's own type is.
    const char *dialect = IsDSNMapValid() == 1 ? GetDatabaseTypeForConnection(connectionName)
                                               : GetDialectName(GetDialectIndex());
    const QueryGenerator *generator = FindQueryGenerator(dialect);
    if (generator == nullptr) {
        LogError("Cannot create table %s: no SQL generator for connection %s.\n", Shown(tableName),
                 Shown(connectionName));
        return 0;
    }
    char *statement = generator->GenCreateQuery(tableName);
    int done = ExecuteOnConnection(connectionName, statement);
    free(statement);
    return done == 1 ? 1 : 0;
}
