#include "datalayer/db/sequence_generator.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "agent/address_lock.h"
#include "agent/log.h"
#include "agent/logged_boundary.hpp"
#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/data_source_map.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/hash_table.h"
#include "datalayer/memstore/result_set.h"
#include "platform/thread_annotations.hpp"

namespace {

struct Batch {
    int64_t next;  // the number handed out next
    int64_t last;  // the batch's last number; used up when last < next
};

// A reservation races only with an insert of the same new sequence by
// another process; the loser's insert fails on the key and it tries again.
constexpr int kReservationAttempts = 3;

// Reservations run on a connection of the generator's own per database
// connection, never on a pooled handle: a batch that runs out inside a
// caller's transaction must neither commit nor release what the caller
// holds, and the reservation must stand when the caller rolls back.
struct ReservationLine {
    fw::Mutex lock;  // one reservation at a time on the connection
    ConnectionHandle *handle FW_GUARDED_BY(lock) = nullptr;
};

// Lock order, outermost first; a thread takes a later lock only while
// holding earlier ones, never the other way round:
//   1. the address lock of one sequence's entry (HandOut), or at start-up the
//      address lock of g_batches (SequenceGenerator): held across a whole
//      reservation, so one thread per sequence refills its batch;
//   2. the lock of the connection's ReservationLine: held across the
//      reservation's statements, so one reservation at a time runs on it;
//   3. inside the reservation, one at a time and each released before the
//      next: the data-source map's and the parameter list's mutexes (which
//      connection), the connection pool's mutex (whether the caller is in a
//      transaction), the handle's hold and address locks (each statement);
//   4. g_linesGuard and g_batchesGuard, innermost: held only to find or
//      store an entry (g_linesGuard also to close the lines at shut-down,
//      when no reservation runs), never across a call that takes one of the
//      locks above.
// The address-lock list's own guard sits below all of these, inside
// LockObject and UnlockObject.
fw::Mutex g_batchesGuard;
// The table's structure (entries are added while numbers are handed out from
// others); each batch has its own address lock besides (see above).
HashTable g_batches FW_GUARDED_BY(g_batchesGuard) = {nullptr, 0};

fw::Mutex g_linesGuard;
std::map<std::string, std::unique_ptr<ReservationLine>> g_lines
    FW_GUARDED_BY(g_linesGuard);  // by connection name

ReservationLine &LineFor(const std::string &connectionName) {
    fw::MutexLock lock(g_linesGuard);
    std::unique_ptr<ReservationLine> &line = g_lines[connectionName];
    if (line == nullptr) {
        line = std::make_unique<ReservationLine>();
    }
    return *line;
}

void CloseLines() {
    fw::MutexLock lock(g_linesGuard);
    for (auto &[name, line] : g_lines) {
        fw::MutexLock busy(line->lock);
        CloseDBConnection(line->handle);
        line->handle = nullptr;
    }
    g_lines.clear();
}

HashEntry *FindEntry(const char *name) {
    fw::MutexLock lock(g_batchesGuard);
    return g_batches.buckets != nullptr ? HashTableGetEntry(&g_batches, name) : nullptr;
}

// Keeps a reserved batch: an existing one is refilled in place, so that a
// thread holding its entry's lock keeps a valid record.
bool StoreBatch(const char *name, int64_t first, int64_t last) {
    fw::MutexLock lock(g_batchesGuard);
    if (g_batches.buckets == nullptr) {
        return false;
    }
    auto *batch = static_cast<Batch *>(HashTableGet(&g_batches, name));
    if (batch == nullptr) {
        batch = static_cast<Batch *>(malloc(sizeof(Batch)));
        if (batch == nullptr || !HashTablePut(&g_batches, name, batch)) {
            free(batch);
            LogError("Memory allocation Failed\n");
            return false;
        }
    }
    batch->next = first;
    batch->last = last;
    return true;
}

// The dialect of a connection: its databaseType when that names one, else
// the dialect every table gets when the map does not choose.
std::string DialectOf(const ConnParamsEntry *params) {
    for (int index = 0; params->databaseType != nullptr; ++index) {
        const char *name = GetDialectName(index);
        if (name == nullptr) {
            break;
        }
        if (strcasecmp(name, params->databaseType) == 0) {
            return name;
        }
    }
    const char *fallback = GetDialectName(GetDialectIndex());
    return fallback != nullptr ? fallback : "";
}

// A sequence name as a string literal of the dialect: quotes are doubled,
// and for MySQL backslashes too, as it reads them as escapes inside
// literals. So every name stays itself, whatever it holds.
std::string Literal(const char *name, const std::string &dialect) {
    bool backslashes = dialect == "MYSQL";
    std::string literal = "'";
    for (const char *p = name; *p != '\0'; ++p) {
        literal += *p;
        if (*p == '\'' || (backslashes && *p == '\\')) {
            literal += *p;
        }
    }
    return literal + "'";
}

// A whole number from its text: digits with an optional sign, and an
// optional fraction that is dropped (decimal columns answer "600.000000").
bool ParseWholeNumber(const char *text, int64_t &number) {
    const char *end = text + strlen(text);
    const char *point = std::find(text, end, '.');
    if (point != end &&
        std::find_if_not(point + 1, end, [](char c) { return c >= '0' && c <= '9'; }) != end) {
        return false;
    }
    auto [stop, error] = std::from_chars(text, point, number);
    return error == std::errc() && stop == point && point != text;
}

enum class StoredEnd { kNoRow, kRead, kUnreadable };

// CURRENTBATCHEND of the set's first row, whole, whatever integer or
// decimal type the engine reports it as.
StoredEnd ReadBatchEnd(ResultSet *set, int64_t &end) {
    if (GotoNextResultSetRow(set) == nullptr) {
        return StoredEnd::kNoRow;
    }
    uint32_t length = 0;
    unsigned char *value = GetResultSetValueByName("CURRENTBATCHEND", &length, set);
    if (value == nullptr) {
        return StoredEnd::kUnreadable;
    }
    uint8_t type = GetResultSetColumnType("CURRENTBATCHEND", set);
    if (type == KEL_SQL_LONG_INT || type == KEL_SQL_UNSIGNED_LONG_INT) {
        memcpy(&end, value, sizeof end);
        return StoredEnd::kRead;
    }
    // Texts and decimals are held as their text; other numbers are written
    // out first.
    bool isText = type == KEL_SQL_NOT_SUPPORTED_TYPE || type == KEL_SQL_DECIMAL ||
                  type == KEL_SQL_NUMERIC || type == KEL_SQL_CHAR || type == KEL_SQL_VARCHAR ||
                  type == KEL_SQL_TEXT;
    char *text = isText ? nullptr : ConvertColumnValueToString(value, type);
    bool read = ParseWholeNumber(isText ? reinterpret_cast<const char *>(value) : text, end);
    free(text);
    return read ? StoredEnd::kRead : StoredEnd::kUnreadable;
}

enum class Reservation { kReserved, kFailed, kRetry };

// Moves the stored end forward and reads it back inside one transaction:
// the update locks the sequence's row until the commit, so two processes
// never read the same end. A sequence without a row gets (name, 300); a
// row that appears after the update found none is tried again.
Reservation Reserve(ConnectionHandle *handle, const char *seqName, const std::string &dialect,
                    int64_t &first, int64_t &last) {
    std::string name = Literal(seqName, dialect);
    if (!BeginDBTransaction(handle)) {
        LogError("UpdateSeqGen : Cannot begin the transaction for sequence %s \n", seqName);
        return Reservation::kFailed;
    }
    std::string update = "update SeqGenState set CURRENTBATCHEND = CURRENTBATCHEND + " +
                         std::to_string(SEQUENCE_BATCH_SIZE) + " where SEQNAME = " + name + ";";
    LogTrace("Update Query %s\n", update.c_str());
    int64_t moved = -1;
    if (!ExecuteUpdateCount(handle, update.c_str(), &moved)) {
        LogError("ExecuteUpdate Failed for update\n");
        RollbackDBTransaction(handle);
        return Reservation::kFailed;
    }
    std::string select = "select * from SeqGenState where SEQNAME = " + name + ";";
    LogTrace("Query %s\n", select.c_str());
    ResultSet *result = ExecuteQuery(handle, select.c_str());
    if (result == nullptr) {
        LogError("Table doesn't Exists for UpdateSeqGen\n");
        RollbackDBTransaction(handle);
        return Reservation::kFailed;
    }
    int64_t end = 0;
    StoredEnd stored = ReadBatchEnd(result, end);
    FreeResultSet(result);
    if (stored == StoredEnd::kUnreadable) {
        LogError("UpdateSeqGen : CURRENTBATCHEND of sequence %s is not a number\n", seqName);
        RollbackDBTransaction(handle);
        return Reservation::kFailed;
    }
    // A row the update did not find, yet the query does, was made by
    // another process in between (an engine that reads what others have
    // committed at each statement, as PostgreSQL does): its end is that
    // process's batch, not moved for this one. Once it is there, the update
    // of the next attempt finds it.
    if (stored == StoredEnd::kRead && moved == 0) {
        RollbackDBTransaction(handle);
        return Reservation::kRetry;
    }
    if (stored == StoredEnd::kNoRow) {
        // The first row goes in on its own, after the transaction: an update
        // that found no row may leave a lock on the gap where the row
        // belongs (MariaDB), and processes that each hold one while they
        // insert wait for each other until the engine ends all but one, time
        // and again. Alone the insert only waits for them to finish. The key
        // lets one first row in; whoever loses finds it at the next attempt.
        RollbackDBTransaction(handle);
        std::string insert = "insert into SeqGenState values (" + name + "," +
                             std::to_string(SEQUENCE_BATCH_SIZE) + ");";
        LogTrace("Insert Query %s\n", insert.c_str());
        if (!ExecuteUpdate(handle, insert.c_str())) {
            LogError("ExecuteUpdate Failed for insert\n");
            return Reservation::kRetry;
        }
        first = 1;
        last = SEQUENCE_BATCH_SIZE;
        return Reservation::kReserved;
    }
    if (!CommitDBTransaction(handle)) {
        LogError("UpdateSeqGen : Cannot commit the reservation for sequence %s \n", seqName);
        return Reservation::kRetry;
    }
    first = end - SEQUENCE_BATCH_SIZE + 1;
    last = end;
    return Reservation::kReserved;
}

// Reserves on the line's connection, opening it first when it has none or
// it has grown old. A connection kept from an earlier reservation may have
// been dropped by the server meanwhile: when it fails, the reservation is
// tried once more on a new one.
bool ReserveOnLine(ReservationLine &line, const ConnParamsEntry *params, const char *seqName,
                   const std::string &dialect, int64_t &first, int64_t &last)
    FW_REQUIRES(line.lock) {
    for (;;) {
        bool kept = line.handle != nullptr && !IsDBConnectionStale(line.handle);
        if (!kept) {
            CloseDBConnection(line.handle);
            line.handle = OpenDBConnection(params);
            if (line.handle == nullptr) {
                LogError("UpdateSeqGen : Cannot open a connection to %s for sequence %s\n",
                         params->connectionName, seqName);
                return false;
            }
        }
        Reservation outcome = Reservation::kRetry;
        for (int attempt = 0; attempt < kReservationAttempts && outcome == Reservation::kRetry;
             ++attempt) {
            outcome = Reserve(line.handle, seqName, dialect, first, last);
        }
        if (outcome == Reservation::kReserved || !kept) {
            return outcome == Reservation::kReserved;
        }
        CloseDBConnection(line.handle);
        line.handle = nullptr;
    }
}

// The connection a table's sequences live on: the table's, else the
// default connection.
const char *ConnectionFor(const char *tableName) {
    const char *connection = tableName != nullptr ? GetConnectionNameForTable(tableName) : nullptr;
    return connection != nullptr ? connection : GetDefaultConnectionName();
}

int32_t HandOut(const char *tableName, const char *name) {
    HashEntry *entry = FindEntry(name);
    if (entry == nullptr) {
        LogTrace("Cannot generate ID for key %s.\n", name);
        return -1;
    }
    LockObject(entry);
    for (;;) {
        auto *batch = static_cast<Batch *>(entry->value);
        if (batch == nullptr) {
            LogError("No Value for AutoId key %s \n", name);
            UnlockObject(entry);
            return -1;
        }
        if (batch->last < batch->next) {
            if (!UpdateSeqGen(tableName, name)) {
                UnlockObject(entry);
                return -1;
            }
            continue;
        }
        if (batch->next > INT32_MAX || batch->next < INT32_MIN) {
            LogError(
                "GenerateID : The number %lld of sequence %s does not fit the identifier's 32 "
                "bits\n",
                static_cast<long long>(batch->next), name);
            UnlockObject(entry);
            return -1;
        }
        auto number = static_cast<int32_t>(batch->next++);
        LogTrace("AutoGenerated Value %d \n", number);
        UnlockObject(entry);
        return number;
    }
}

}  // namespace

int InitSequenceGenerator(void) {
    fw::MutexLock lock(g_batchesGuard);
    return HashTableInit(&g_batches, 50);
}

void FreeSequenceGenerator(void) {
    CloseLines();
    fw::MutexLock lock(g_batchesGuard);
    if (g_batches.buckets == nullptr) {
        return;
    }
    for (int32_t i = 0; i < g_batches.bucketCount; ++i) {
        for (HashEntry *entry = g_batches.buckets[i]; entry != nullptr; entry = entry->next) {
            free(entry->value);
            entry->value = nullptr;
        }
    }
    HashTableFree(&g_batches);
}

int SequenceGenerator(void) {
    LogTrace("@@@ Inside SequenceGenerator @@@\n");
    for (VectorNode *node = GetTableDefnList()->head; node != nullptr; node = node->next) {
        auto *table = static_cast<TableDefn *>(node->element);
        if (table->columnVect == nullptr || table->columnVect->count == 0) {
            return 0;
        }
        for (VectorNode *c = table->columnVect->head; c != nullptr; c = c->next) {
            auto *column = static_cast<ColumnDefn *>(c->element);
            if (column->generatorName != nullptr) {
                LockObject(&g_batches);
                UpdateSeqGen(table->tableName, column->generatorName);
                UnlockObject(&g_batches);
            }
        }
    }
    return 1;
}

int UpdateSeqGen(const char *tableName, const char *seqName) {
    LogTrace("@@@ Inside UpdateSeqGen @@@\n");
    if (seqName == nullptr) {
        return 0;
    }
    return fw::Guarded(0, fw::BoundaryLog{LogError, "Memory allocation Failed\n"}, [&]() -> int {
        const char *connection = ConnectionFor(tableName);
        const ConnParamsEntry *params = GetConnParamsEntry(connection);
        if (params == nullptr) {
            LogError("UpdateSeqGen : No connection for sequence %s\n", seqName);
            return 0;
        }
        std::string dialect = DialectOf(params);
        // SQLite takes one writer at a time: a reservation on a second
        // connection would wait for this thread's own transaction to end.
        if (dialect == "SQLITE" && HoldsDBTransaction(connection)) {
            LogError(
                "UpdateSeqGen : Cannot reserve a batch of sequence %s while this thread's "
                "transaction on %s is open: the database takes one writer at a time\n",
                seqName, connection);
            return 0;
        }
        ReservationLine &line = LineFor(connection);
        fw::MutexLock lock(line.lock);
        int64_t first = 0;
        int64_t last = 0;
        return ReserveOnLine(line, params, seqName, dialect, first, last) &&
                       StoreBatch(seqName, first, last)
                   ? 1
                   : 0;
    });
}

int32_t GenerateID(const char *tableName, const ColumnDefn *column) {
    LogTrace("@@@ Inside GenerateID @@@\n");
    if (column == nullptr || column->generatorName == nullptr) {
        return -1;
    }
    LogTrace("AutoId Key %s\n", column->generatorName);
    return HandOut(tableName, column->generatorName);
}

int32_t GenerateInstanceID(void) {
    LogTrace("@@@ Inside GenerateInstanceID @@@\n");
    return HandOut(nullptr, INSTANCE_ID_SEQUENCE);
}
