/*
 * Forwards statements and transactions on a pooled connection handle to the operation table of the
 * provider loaded for it. Each public call checks its arguments, takes a HandleHold for the rest
 * of the call, and looks up the provider by the handle's providerIndex. Most calls pass the
 * provider's result through Checked, which asks the provider after a failure whether the
 * connection is lost and marks the handle if so. When a provider leaves counted updates, row
 * streaming or table lookup unset, a fallback built on its basic operations is used. Begin sets
 * the handle's transaction state through SetHandleTransaction, and commit and rollback clear it
 * after forwarding.
 */
#include "datalayer/db/db_statements.h"

#include <cstdlib>
#include <string>

#include "agent/log.h"
#include "datalayer/db/connection_hold.hpp"
#include "datalayer/dictionary/column_value.h"

namespace {

using fw::db::HandleHold;
using fw::db::SetHandleTransaction;

// Gives the log messages a printable text, so a NULL statement never reaches a %s.
const char *Shown(const char *statement) {
    return statement != nullptr ? statement : "(null)";
}

// May return NULL, and every caller treats that as a failure.
const DBProvider *ProviderOf(const ConnectionHandle *handle) {
    return GetLoadedDBProvider(handle->providerIndex);
}

// A call that failed may have found the server gone. The handle is then
// marked, so that the pool opens a new connection in its place once no
// thread holds it: nothing can succeed on the old one any more.
void CheckConnectionAfterFailure(ConnectionHandle *handle, const DBProvider *provider) {
    // Returns without asking the driver when the provider has no IsConnectionLost, or when the
    // handle is already marked, so a later failure neither asks again nor logs twice; only an
    // answer of exactly 1 counts as lost.
    if (provider->IsConnectionLost == nullptr ||
        __atomic_load_n(&handle->connectionLost, __ATOMIC_ACQUIRE) != 0 ||
        provider->IsConnectionLost(handle) != 1) {
        return;
    }
    __atomic_store_n(&handle->connectionLost, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
    LogError(
        "The connection %s to the database is lost; a new one is opened when it is next "
        "handed out\n",
        handle->connectionName != nullptr ? handle->connectionName : "(unnamed)");
}

// Passes a call's result through, checking the connection when it failed.
template <typename Result>
Result Checked(Result result, ConnectionHandle *handle, const DBProvider *provider) {
    // Result is either an int or a pointer, so failure means 0 or NULL.
    if (!result) {
        CheckConnectionAfterFailure(handle, provider);
    }
    return result;
}

// Hands the current row of set to sink as values of their own.
bool ForwardRow(const ResultSet *set, DBRowSink sink, void *context) {
    // Both arrays are zero-filled with one slot to spare, so a NULL cell keeps a null value and
    // length 0. For three columns with a NULL middle cell, values is {copy, NULL, copy, NULL}.
    auto count = static_cast<size_t>(set->columnCount);
    auto **values = static_cast<unsigned char **>(calloc(count + 1, sizeof(unsigned char *)));
    auto *lengths = static_cast<int32_t *>(calloc(count + 1, sizeof(int32_t)));
    bool made = values != nullptr && lengths != nullptr;
    const ResultSetCell *cell = set->cursor->cells;
    // Stops early if the cell list is shorter than columnCount, which leaves the remaining slots
    // null.
    for (size_t i = 0; made && i < count && cell != nullptr; ++i, cell = cell->next) {
        if (cell->data != nullptr) {
            lengths[i] = static_cast<int32_t>(cell->length);
            values[i] = CopyColumnValue(cell->data, lengths[i], set->columns[i].type);
            made = values[i] != nullptr;
        }
    }
    // On a failed copy or allocation, everything made so far is freed here; on success the arrays
    // go to the sink, which takes them over.
    if (!made) {
        for (size_t i = 0; values != nullptr && i < count; ++i) {
            free(values[i]);
        }
        free(values);
        free(lengths);
        return false;
    }
    return sink(set->columns, set->columnCount, values, lengths, context) == 1;
}

}  // namespace

namespace {

// An update, with the number of rows it changed stored in *rowCount when
// asked for (-1 when the provider cannot tell).
int RunUpdate(ConnectionHandle *handle, const char *statement, int64_t *rowCount) {
    if (handle == nullptr) {
        LogError("ConnectionHandle NULL in ExecuteUpdate for Query %s \n", Shown(statement));
        return 0;
    }
    if (statement == nullptr) {
        LogError(" No Query To be Updated \n");
        return 0;
    }
    HandleHold hold(handle);
    const DBProvider *provider = ProviderOf(handle);
    if (provider == nullptr) {
        return 0;
    }
    // Only ExecuteUpdate takes this path; ExecuteUpdateCount always passes a place to store the
    // count.
    if (rowCount == nullptr) {
        return Checked(provider->ExecuteUpdate(handle, statement), handle, provider);
    }
    // Starting at -1 means a provider without ExecuteUpdateCount, or one that leaves the count
    // unset, reports "cannot tell".
    int64_t counted = -1;
    int ran = provider->ExecuteUpdateCount != nullptr
                  ? provider->ExecuteUpdateCount(handle, statement, &counted)
                  : provider->ExecuteUpdate(handle, statement);
    // The count is written only on success, so a failed statement leaves the caller's value
    // unchanged.
    if (ran == 1) {
        *rowCount = counted;
    }
    return Checked(ran, handle, provider);
}

}  // namespace

int ExecuteUpdate(ConnectionHandle *handle, const char *statement) {
    return RunUpdate(handle, statement, nullptr);
}

int ExecuteUpdateCount(ConnectionHandle *handle, const char *statement, int64_t *rowCount) {
    // Gives the counting path somewhere to write when the caller passes NULL, so the provider's
    // ExecuteUpdateCount is still the one used.
    int64_t ignored = -1;
    return RunUpdate(handle, statement, rowCount != nullptr ? rowCount : &ignored);
}

ResultSet *ExecuteQuery(ConnectionHandle *handle, const char *statement) {
    if (handle == nullptr) {
        LogError("ConnectionHandle NULL in ExecuteQuery for Query %s \n", Shown(statement));
        return nullptr;
    }
    if (statement == nullptr) {
        LogError(" No Query To be Executed \n");
        return nullptr;
    }
    HandleHold hold(handle);
    const DBProvider *provider = ProviderOf(handle);
    return provider != nullptr
               ? Checked(provider->ExecuteQuery(handle, statement), handle, provider)
               : nullptr;
}

int ExecuteQueryRows(ConnectionHandle *handle, const char *statement, DBRowSink sink,
                     void *context) {
    if (handle == nullptr) {
        LogError("ConnectionHandle NULL in ExecuteQuery for Query %s \n", Shown(statement));
        return 0;
    }
    if (statement == nullptr || sink == nullptr) {
        LogError(" No Query To be Executed \n");
        return 0;
    }
    HandleHold hold(handle);
    const DBProvider *provider = ProviderOf(handle);
    if (provider == nullptr) {
        return 0;
    }
    if (provider->ExecuteQueryRows != nullptr) {
        // The result is reduced to 0 or 1 before Checked, so any answer other than 1 counts as
        // failure and triggers the connection check.
        return Checked(provider->ExecuteQueryRows(handle, statement, sink, context) == 1 ? 1 : 0,
                       handle, provider);
    }
    // A provider that can only give the whole result: its rows one by one.
    ResultSet *set = Checked(provider->ExecuteQuery(handle, statement), handle, provider);
    if (set == nullptr) {
        return 0;
    }
    // The first sink call carries only the columns, with NULL values and lengths, so the sink
    // hears of them even when the result has no rows; any answer other than 1 stops the loop.
    bool all = sink(set->columns, set->columnCount, nullptr, nullptr, context) == 1;
    while (all && GotoNextResultSetRow(set) != nullptr) {
        all = ForwardRow(set, sink, context);
    }
    // The set is freed whether the rows all went through or the loop stopped early, and a stop
    // here is not passed to the connection check.
    FreeResultSet(set);
    return all ? 1 : 0;
}

int DBTableExists(ConnectionHandle *handle, const char *tableName) {
    if (handle == nullptr || tableName == nullptr) {
        return 0;
    }
    HandleHold hold(handle);
    const DBProvider *provider = ProviderOf(handle);
    if (provider == nullptr) {
        return 0;
    }
    if (provider->TableExists != nullptr) {
        // Not passed through Checked, so an answer that the table is missing never marks the
        // connection.
        return provider->TableExists(handle, tableName) == 1 ? 1 : 0;
    }
    // "where 1 = 0" returns no rows, so the probe succeeds exactly when the table can be named;
    // tableName is appended as given.
    std::string probe = std::string("select * from ") + tableName + " where 1 = 0";
    ResultSet *set = provider->ExecuteQuery(handle, probe.c_str());
    FreeResultSet(set);
    return set != nullptr ? 1 : 0;
}

int ExecuteUpdateBlob(ConnectionHandle *handle, const char *statement, DBChunkSource source,
                      void *context) {
    if (handle == nullptr) {
        LogError("ConnectionHandle NULL in ExecuteUpdateBlob for Query %s \n", Shown(statement));
        return 0;
    }
    if (statement == nullptr) {
        LogError(" No Query To be Updated \n");
        return 0;
    }
    HandleHold hold(handle);
    const DBProvider *provider = ProviderOf(handle);
    return provider != nullptr
               ? Checked(provider->ExecuteUpdateBlob(handle, statement, source, context), handle,
                         provider)
               : 0;
}

ResultSet *ExecuteQueryBlob(ConnectionHandle *handle, const char *statement, DBChunkSink sink,
                            void *context) {
    if (handle == nullptr) {
        LogError("ConnectionHandle NULL in ExecuteQueryBlob for Query %s \n", Shown(statement));
        return nullptr;
    }
    if (statement == nullptr) {
        LogError(" No Query To be Executed \n");
        return nullptr;
    }
    HandleHold hold(handle);
    const DBProvider *provider = ProviderOf(handle);
    return provider != nullptr
               ? Checked(provider->ExecuteQueryBlob(handle, statement, sink, context), handle,
                         provider)
               : nullptr;
}

int BeginDBTransaction(ConnectionHandle *handle) {
    if (handle == nullptr) {
        return 0;
    }
    HandleHold hold(handle);
    const DBProvider *provider = ProviderOf(handle);
    // Read under the hold and before the provider call. Only the first begin calls
    // SetHandleTransaction, so the single call with false in a commit or rollback ends the
    // transaction.
    bool alreadyOpen = handle->inTransaction == 1;
    if (provider == nullptr || !Checked(provider->BeginTransaction(handle), handle, provider)) {
        return 0;
    }
    // A second begin of the same thread keeps the one transaction.
    if (!alreadyOpen) {
        SetHandleTransaction(handle, true);
    }
    return 1;
}

namespace {

// Commit or rollback: only of an open transaction, which the calling thread
// holds by the time its hold is granted (or which has ended meanwhile).
int EndDBTransaction(ConnectionHandle *handle, int (*DBProvider::*operation)(ConnectionHandle *)) {
    if (handle == nullptr) {
        return 0;
    }
    HandleHold hold(handle);
    // Read only after the hold is granted, so a thread other than the one that began sees the
    // state the owner left when it ended, finds no transaction, and returns 0.
    if (handle->inTransaction != 1) {
        return 0;
    }
    const DBProvider *provider = ProviderOf(handle);
    if (provider == nullptr) {
        return 0;
    }
    int result = Checked((provider->*operation)(handle), handle, provider);
    // Cleared whatever the provider answered: a commit that returns 0 still ends the transaction,
    // and 0 is returned.
    SetHandleTransaction(handle, false);
    return result;
}

}  // namespace

int CommitDBTransaction(ConnectionHandle *handle) {
    // Picks the provider's commit slot as the operation of the shared end path; rollback below
    // picks its own slot the same way.
    return EndDBTransaction(handle, &DBProvider::CommitTransaction);
}

int RollbackDBTransaction(ConnectionHandle *handle) {
    return EndDBTransaction(handle, &DBProvider::RollbackTransaction);
}
