// The sequence generator on every engine: batches of 300 reserved in
// SeqGenState, numbers handed out from memory, and two processes drawing from
// one sequence at once.
#include "datalayer/db/sequence_generator.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/odbc_provider.h"
#include "datalayer/dictionary/column_types.h"
#include "datalayer/dictionary/column_value.h"
#include "datalayer/dictionary/table_registry.h"
#include "datalayer/memstore/result_set.h"
#include "datalayer/memstore/table_data.h"
#include "tests/datalayer/db/main_pool.hpp"
#include "tests/support/test_support.hpp"

// Passed to posix_spawn as the children's environment, so each sequence_client process sees the
// same variables as this test, including the connection-string variables.
extern char **environ;

namespace {

using fw::test::CloseMainPool;
using fw::test::Engine;
using fw::test::GetEnv;
using fw::test::OpenMainPool;
using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::RunOnMain;
using fw::test::SplitLines;
using fw::test::TempDir;
using fw::test::UniqueName;

// Path of the sequence_client program; it is both the file posix_spawn runs and the argv[0] it is
// given.
const std::string kClient = FW_SEQUENCE_CLIENT;

// Runs once per engine. Each test gets its own log, a pool named "main" and a running sequence
// generator. It also gets a sequence name no other test or process uses. When it ends, SeqGenState
// holds no rows under that name.
class SequenceTest : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        // Level 3 logging into logDir_; Log() reads this file back so failures can print it and
        // tests can look for expected error lines.
        log_ = OpenTestLog(logDir_, 3);
        // SQLite: a database file of the test's own, waited on rather than
        // refused while another process writes.
        if (GetParam().hostVariable == nullptr) {
            connection_ =
                fw::test::SqliteConnectionText(GetParam(), dir_.File("seq.db"), ";Timeout=60000");
        } else {
            // Server engines take their connection string from the environment; when the variable
            // is unset, the ASSERT fails the test in SetUp and its body does not run.
            ASSERT_TRUE(GetEnv(GetParam().connectionStringVariable, connection_));
        }
        // The generator is started only once the pool is open, and TearDown stops it before
        // closing the pool, in the reverse order.
        ASSERT_TRUE(OpenMainPool(GetParam(), connection_));
        ASSERT_EQ(1, InitSequenceGenerator());
        // The dictionary list backs the test that adds a table definition; TearDown frees it.
        InitTableDefnList();
        // The shared servers keep one SeqGenState for every test process;
        // each test draws from sequences of its own name.
        Execute(
            "create table if not exists SeqGenState (SEQNAME varchar(64) not null primary key, "
            "CURRENTBATCHEND bigint)");
        // Tests derive further names by suffixing this one (sequence_ + "_BIG", "_0", "_KEEP"), so
        // one prefix covers every row a test makes.
        sequence_ = UniqueName("SEQ");
        // The trailing % makes the delete take the name and every suffixed name, clearing rows
        // left behind by an earlier run.
        Execute("delete from SeqGenState where SEQNAME like '" + sequence_ + "%'");
    }
    void TearDown() override {
        // Runs while the pool is still open; on the shared servers the table outlives the test,
        // and its rows would otherwise pile up.
        Execute("delete from SeqGenState where SEQNAME like '" + sequence_ + "%'");
        FreeSequenceGenerator();
        FreeTableDefnList();
        CloseMainPool();
        ResetLog();
    }

    // EXPECT rather than ASSERT, so a failing statement reports the log but the test (or TearDown)
    // carries on.
    void Execute(const std::string &statement) { EXPECT_TRUE(RunOnMain(statement)) << Log(); }

    // CURRENTBATCHEND of seq, or -1 when it has no row.
    int64_t StoredEnd(const std::string &seq) {
        // StoredRows already keeps only names that begin with sequence_, so any other name maps to
        // -1 here.
        std::map<std::string, int64_t> rows = StoredRows();
        auto row = rows.find(seq);
        return row != rows.end() ? row->second : -1;
    }

    // Every row of this test's sequences, by name as stored.
    std::map<std::string, int64_t> StoredRows() {
        // The handle is held only for the query; the ResultSet is read after ReleaseDBConnection.
        ConnectionHandle *handle = GetDBConnection("main");
        ResultSet *set = ExecuteQuery(handle, "select SEQNAME, CURRENTBATCHEND from SeqGenState");
        ReleaseDBConnection("main");
        std::map<std::string, int64_t> rows;
        // A failed query leaves set null, and the result is then an empty map.
        while (set != nullptr && GotoNextResultSetRow(set) != nullptr) {
            uint32_t length = 0;
            auto *name =
                reinterpret_cast<const char *>(GetResultSetValueByName("SEQNAME", &length, set));
            unsigned char *value = GetResultSetValueByName("CURRENTBATCHEND", &length, set);
            // Going through text with the column's reported type reads the value whatever width
            // the engine returns, and strtoll keeps ends past 2^31 - 1 whole.
            char *text =
                ConvertColumnValueToString(value, GetResultSetColumnType("CURRENTBATCHEND", set));
            // A prefix test: rfind at position 0 matches only at the start. With sequence_
            // "SEQ_x", it keeps "SEQ_x" and "SEQ_x_BIG" and drops other tests' rows in the shared
            // table.
            if (std::string(name).rfind(sequence_, 0) == 0) {
                rows[name] = strtoll(text, nullptr, 10);
            }
            // The converted text belongs to the caller and is freed for every row, whether kept or
            // not.
            free(text);
        }
        FreeResultSet(set);
        return rows;
    }

    // Number of rows in table, or -1 when the query fails.
    int CountRows(const std::string &table) {
        ConnectionHandle *handle = GetDBConnection("main");
        ResultSet *set = ExecuteQuery(handle, ("select * from " + table).c_str());
        ReleaseDBConnection("main");
        int rows = set != nullptr ? set->rowCount : -1;
        FreeResultSet(set);
        return rows;
    }

    bool IsSqlite() const { return fw::test::IsSqlite(GetParam()); }
    std::string Log() { return ReadFile(log_); }

    // Definitions are kept in columns_ and freed by the destructor, so tests need not free them;
    // the default type is the 32-bit identifier.
    ColumnDefn *Column(const std::string &generator, uint8_t type = KEL_SQL_INT) {
        columns_.push_back(
            CreateColumnDefn("ID", type, nullptr, 0, 0, generator.c_str(), nullptr, 0, 0, nullptr));
        return columns_.back();
    }

    TempDir dir_;
    TempDir logDir_;
    std::string log_;
    std::string connection_;
    std::string sequence_;
    std::vector<ColumnDefn *> columns_;

    // Runs after TearDown, so the column definitions outlive the generator's shutdown.
    ~SequenceTest() override {
        for (ColumnDefn *column : columns_) {
            FreeColumnDefn(column);
        }
    }
};

// A new sequence's first reservation stores end 300 and yields 1 to 300 from memory. The 301st
// draw reserves 301 to 600, which moves the stored end to 600.
TEST_P(SequenceTest, ANewSequenceHandsOutItsBatchesInOrder) {
    ColumnDefn *column = Column(sequence_);
    // Before UpdateSeqGen there is no batch in memory, so drawing gives -1 instead of reserving.
    EXPECT_EQ(-1, GenerateID(nullptr, column)) << "no batch reserved yet";
    ASSERT_EQ(1, UpdateSeqGen(nullptr, sequence_.c_str()));
    EXPECT_EQ(300, StoredEnd(sequence_));
    for (int expected = 1; expected <= 300; ++expected) {
        ASSERT_EQ(expected, GenerateID(nullptr, column));
    }
    EXPECT_EQ(301, GenerateID(nullptr, column)) << "the 301st reserves the next batch";
    EXPECT_EQ(600, StoredEnd(sequence_));
    EXPECT_EQ(302, GenerateID(nullptr, column));
}

TEST_P(SequenceTest, AStoredEndIsContinued) {
    // A stored end of 900 means 1 to 900 are taken; the next batch is 901 to 1200.
    Execute("insert into SeqGenState values ('" + sequence_ + "', 900)");
    ASSERT_EQ(1, UpdateSeqGen(nullptr, sequence_.c_str()));
    EXPECT_EQ(901, GenerateID(nullptr, Column(sequence_)));
    EXPECT_EQ(1200, StoredEnd(sequence_));
}

// A dictionary table whose BIGINT ID names a generator. SequenceGenerator reserves for that
// generator, and AddNewRow fills the ID from it.
TEST_P(SequenceTest, TheDictionarysGeneratorsAndAGeneratedBigintIdentifier) {
    std::string table = UniqueName("SEQ_ITEMS");
    Vector *columns = CreateVector();
    std::string generator = sequence_ + "_BIG";
    AddElementValue(columns, CreateColumnDefn("ID", KEL_SQL_LONG_INT, nullptr, 0, 1,
                                              generator.c_str(), nullptr, 0, 0, nullptr));
    AddElementValue(columns, CreateColumnDefn("NAME", KEL_SQL_CHAR, nullptr, 0, 0, nullptr, nullptr,
                                              20, 1, nullptr));
    ASSERT_EQ(
        1, AddTableDefn(CreateTableDefn(table.c_str(), nullptr, columns, CreateConstraintDefn())));
    ASSERT_EQ(1, SequenceGenerator());
    EXPECT_EQ(300, StoredEnd(generator));

    ASSERT_EQ(1, CreateTable(table.c_str()));
    // calloc leaves both values null, so the ID cell AddNewRow fills in comes only from the
    // generator.
    auto **values = static_cast<unsigned char **>(calloc(2, sizeof(unsigned char *)));
    auto *lengths = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    RowObject *row = CreateNewRowObject(values, lengths);
    ASSERT_EQ(1, AddNewRow(table.c_str(), row));
    ASSERT_NE(nullptr, row->values[0]);
    EXPECT_EQ(8, row->lengths[0]) << "a BIGINT identifier is 8 bytes wide";
    int64_t id = 0;
    memcpy(&id, row->values[0], sizeof id);
    EXPECT_EQ(1, id);
    char *text = ConvertColumnValueToString(row->values[0], KEL_SQL_LONG_INT);
    EXPECT_STREQ("1", text);
    free(text);

    // The table's data is taken out of the registry before it is freed.
    TableData *data = GetTableDataByName(table.c_str());
    UnregisterTableData(data);
    FreeTableData(data);
    free(data);
}

// Threads drawing from sequences of their own at once, each crossing batch
// boundaries, while another thread keeps the shared handle busy with
// transactions of its own.
TEST_P(SequenceTest, ManyThreadsDrawFromTheirOwnSequencesAtOnce) {
    constexpr int kThreads = 5;
    // 2 * 300 + 50 = 650 numbers each. Every thread crosses the boundaries at 300 and 600,
    // reserving twice more, so each stored end finishes at 900.
    constexpr int kNumbers = 2 * SEQUENCE_BATCH_SIZE + 50;
    std::vector<ColumnDefn *> columns;
    for (int t = 0; t < kThreads; ++t) {
        std::string name = sequence_ + "_" + std::to_string(t);
        // Each sequence is reserved before the threads start; otherwise every first draw would
        // give -1.
        ASSERT_EQ(1, UpdateSeqGen(nullptr, name.c_str()));
        columns.push_back(Column(name));
    }
    std::atomic<bool> drawing{true};
    std::atomic<int> transactionFailures{0};
    // Keeps opening, querying and committing transactions on "main" while the other threads
    // reserve. Any failed commit is counted.
    std::thread busy([&] {
        while (drawing) {
            ConnectionHandle *handle = GetDBConnection("main");
            bool ok = BeginDBTransaction(handle) == 1;
            ResultSet *set = ExecuteQuery(handle, "select * from SeqGenState");
            ok = ok && set != nullptr && CommitDBTransaction(handle) == 1;
            FreeResultSet(set);
            ReleaseDBConnection("main");
            transactionFailures += ok ? 0 : 1;
        }
    });
    // One vector per thread, written only by that thread, so the pushes need no lock.
    std::vector<std::vector<int32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNumbers; ++i) {
                drawn[static_cast<size_t>(t)].push_back(GenerateID(nullptr, columns[t]));
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // The busy thread is stopped only after every drawer has finished, so it overlaps every
    // reservation.
    drawing = false;
    busy.join();
    EXPECT_EQ(0, transactionFailures.load()) << Log();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("sequence " + std::to_string(t));
        const std::vector<int32_t> &numbers = drawn[static_cast<size_t>(t)];
        for (int i = 0; i < kNumbers; ++i) {
            // An exact 1 to 650 run shows no number was skipped, repeated or taken by another
            // thread's sequence.
            ASSERT_EQ(i + 1, numbers[static_cast<size_t>(i)]) << Log();
        }
        EXPECT_EQ(3 * SEQUENCE_BATCH_SIZE, StoredEnd(sequence_ + "_" + std::to_string(t)));
    }
}

// The batch runs out in the middle of a caller's transaction: the
// reservation runs on a connection of its own, so the caller keeps its
// handle and its transaction, and its rollback still undoes its insert.
// SQLite takes one writer at a time, so there the reservation cannot run
// until the caller's transaction ends: it fails at once instead of waiting
// for itself.
TEST_P(SequenceTest, AReservationLeavesTheCallersTransactionAlone) {
    // Using up the first batch makes the next draw reserve while the caller's transaction is open.
    ColumnDefn *column = Column(sequence_);
    ASSERT_EQ(1, UpdateSeqGen(nullptr, sequence_.c_str()));
    for (int i = 1; i <= SEQUENCE_BATCH_SIZE; ++i) {
        ASSERT_EQ(i, GenerateID(nullptr, column));
    }
    std::string table = UniqueName("SEQ_CALLER");
    Execute("drop table if exists " + table);
    Execute("create table " + table + " (ID int)");

    ConnectionHandle *handle = GetDBConnection("main");
    ASSERT_NE(nullptr, handle);
    ASSERT_EQ(1, BeginDBTransaction(handle));
    ASSERT_EQ(1, ExecuteUpdate(handle, ("insert into " + table + " values (1)").c_str()));
    int32_t id = GenerateID(nullptr, column);
    // The handle's fields after the draw show the transaction still open and the handle still held
    // by the caller.
    EXPECT_EQ(1, handle->inTransaction) << "the caller's transaction was ended";
    EXPECT_EQ(1, handle->ownerThread) << "the caller's handle was released";
    // On SQLite the draw gives -1 and logs why; the other engines reserve on a connection of their
    // own and hand out 301.
    if (IsSqlite()) {
        EXPECT_EQ(-1, id);
        EXPECT_NE(
            std::string::npos,
            Log().find("[ERROR] UpdateSeqGen : Cannot reserve a batch of sequence " + sequence_ +
                       " while this thread's transaction on main is open: the database takes one "
                       "writer at a time\n"))
            << Log();
    } else {
        EXPECT_EQ(SEQUENCE_BATCH_SIZE + 1, id);
    }
    // Rolling back must undo only the caller's insert, so CountRows gives 0.
    EXPECT_EQ(1, RollbackDBTransaction(handle));
    EXPECT_EQ(1, ReleaseDBConnection("main"));
    EXPECT_EQ(0, CountRows(table)) << "the rollback did not undo the caller's insert";
    if (IsSqlite()) {
        // Once the transaction has ended, the SQLite reservation goes through and hands out 301.
        EXPECT_EQ(SEQUENCE_BATCH_SIZE + 1, GenerateID(nullptr, column)) << "after the transaction";
    }
    // Either way the stored end is 600: the other engines' reservation is not undone by the
    // caller's rollback, and SQLite reserves after it.
    EXPECT_EQ(2 * SEQUENCE_BATCH_SIZE, StoredEnd(sequence_)) << "the reservation stands";
    Execute("drop table " + table);
}

// Stored ends past 2^31 - 1 are read whole; a number that does not fit the
// 32-bit result is refused, never wrapped.
TEST_P(SequenceTest, NumbersPastTheLargest32BitIntegerAreRefused) {
    // The next batch is 2147483401 to 2147483700, past INT32_MAX (2147483647). The first 247
    // numbers fit; 2147483648 does not.
    const int64_t start = INT64_C(2147483400);
    Execute("insert into SeqGenState values ('" + sequence_ + "', " + std::to_string(start) + ")");
    ASSERT_EQ(1, UpdateSeqGen(nullptr, sequence_.c_str()));
    EXPECT_EQ(start + SEQUENCE_BATCH_SIZE, StoredEnd(sequence_));
    ColumnDefn *column = Column(sequence_);
    for (int64_t expected = start + 1; expected <= INT32_MAX; ++expected) {
        ASSERT_EQ(expected, GenerateID(nullptr, column));
    }
    // The refused number lies inside the batch, so no new reservation is made, and later draws
    // keep giving -1.
    EXPECT_EQ(-1, GenerateID(nullptr, column));
    EXPECT_EQ(-1, GenerateID(nullptr, column)) << "and stays refused";
    EXPECT_NE(std::string::npos,
              Log().find("[ERROR] GenerateID : The number 2147483648 of sequence " + sequence_ +
                         " does not fit the identifier's 32 bits\n"))
        << Log();
    // The stored end stays 2147483700: the refusals reserved nothing more.
    EXPECT_EQ(start + SEQUENCE_BATCH_SIZE, StoredEnd(sequence_)) << "no batch reserved in vain";
}

// Names with quotes and backslashes are stored as written, each with a row
// of its own, on every engine (MariaDB reads backslashes in literals as
// escapes).
TEST_P(SequenceTest, SequenceNamesAreTakenLiterally) {
    const std::string keep = sequence_ + "_KEEP";
    // A row with a known end. If any statement below matched more than its own name, this row
    // would change or vanish.
    Execute("insert into SeqGenState values ('" + keep + "', 900)");
    // "_A\B" and "_AB" collide if a backslash is eaten. "_T\" ends in a backslash before the
    // closing quote. The third name carries a quote and a SQL comment, and "_it's" a plain quote.
    const std::vector<std::string> names = {
        sequence_ + "_A\\B", sequence_ + "_AB", sequence_ + "_T\\", sequence_ + "_Q\\' or 1=1 -- ",
        sequence_ + "_it's",
    };
    std::map<std::string, int64_t> expected = {{keep, 900}};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(1, UpdateSeqGen(nullptr, name.c_str())) << Log();
        EXPECT_EQ(1, GenerateID(nullptr, Column(name)));
        expected[name] = SEQUENCE_BATCH_SIZE;
    }
    // The whole map must match: one row of 300 per name, and the KEEP row still 900.
    EXPECT_EQ(expected, StoredRows());
}

TEST_P(SequenceTest, TwoProcessesNeverReceiveTheSameNumber) {
    // Two clients of 3000 each, ten batches apiece, reserve and draw at the same time from one
    // sequence.
    constexpr int kCount = 3000;
    std::string count = std::to_string(kCount);
    std::vector<std::string> outputs = {dir_.File("a.txt"), dir_.File("b.txt")};
    std::vector<pid_t> children;
    for (const std::string &output : outputs) {
        const char *argv[] = {kClient.c_str(),         connection_.c_str(),
                              GetParam().providerName, GetParam().databaseType,
                              sequence_.c_str(),       count.c_str(),
                              output.c_str(),          nullptr};
        pid_t pid = 0;
        // Both children are started before either is waited on, so their reservations overlap.
        ASSERT_EQ(0, posix_spawn(&pid, kClient.c_str(), nullptr, nullptr, const_cast<char **>(argv),
                                 environ));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // A client exits 0 only when its output opened, its first reservation succeeded and every
        // number it drew was non-negative.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client status " << status;
    }
    std::set<int> seen;
    for (const std::string &output : outputs) {
        std::vector<std::string> lines = SplitLines(ReadFile(output));
        EXPECT_EQ(static_cast<size_t>(kCount), lines.size());
        for (const std::string &line : lines) {
            // insert's second member is false when the number was already seen, in this file or
            // the other.
            EXPECT_TRUE(seen.insert(std::stoi(line)).second) << "number " << line << " twice";
        }
    }
    // 6000 distinct numbers: every line of both files is unique.
    EXPECT_EQ(static_cast<size_t>(2 * kCount), seen.size());
}

// One run of the suite per engine; the engine's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Engines, SequenceTest,
                         testing::Values(fw::test::kSqlite, fw::test::kPostgres, fw::test::kMariaDb,
                                         fw::test::kSqliteNative),
                         [](const testing::TestParamInfo<Engine> &info) {
                             return std::string(info.param.name);
                         });

// The ODBC provider, named RACING, with its updates run through the test's
// calls, which act for other processes in between.
DBProvider RacingProvider(int (*update)(ConnectionHandle *, const char *),
                          int (*updateCount)(ConnectionHandle *, const char *, int64_t *)) {
    // A copy of the ODBC provider. Only the name and the two update entries are replaced; every
    // other entry is still ODBC's.
    DBProvider racing = gv_odbcProvider;
    racing.name = "RACING";
    racing.ExecuteUpdate = update;
    racing.ExecuteUpdateCount = updateCount;
    return racing;
}

// Pools the connection "main" to the engine text reaches through racing,
// which must stay until the pool is closed.
void PoolThrough(const DBProvider &racing, const std::string &text, const char *databaseType) {
    ASSERT_EQ(1, InitDBProvider());
    ASSERT_EQ(1, RegisterDBProvider(&racing));
    // Of the two slots, the test's provider takes the SQLITE one.
    ASSERT_EQ(1, UnloadDBProvider("SQLITE"));
    ASSERT_EQ(1, LoadDBProvider("RACING"));
    // "main" names RACING, so every update the pool runs on it passes through the test's hooks.
    ASSERT_EQ(1, AddConnParamsEntry(CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr, 0,
                                                          "main", 1, text.c_str(), "RACING",
                                                          databaseType)));
    // Opens the pool's connections through RACING; racing must still exist until CloseMainPool.
    ASSERT_EQ(1, EstablishDBConnections());
}

// Another process makes the sequence's row between the reservation's update,
// which finds no row, and its query, which does: on PostgreSQL each
// statement reads what others have committed by then. The row's end is that
// process's batch; taking it unmoved would hand its numbers out twice.
std::string g_racedRow;  // the insert the other process runs, once
// Opened apart from the pool, so its statements run in a session of their own, not on "main".
ConnectionHandle *g_otherProcess = nullptr;

// Runs the real update first, then the other session's insert, but only after an update of
// SeqGenState and only while a row is still pending. Clearing the row makes the insert run once.
// The length 18 is that of "update SeqGenState".
int UpdateCountWithARace(ConnectionHandle *handle, const char *statement, int64_t *rowCount) {
    int done = ODBCExecuteUpdateCount(handle, statement, rowCount);
    if (!g_racedRow.empty() && strncmp(statement, "update SeqGenState", 18) == 0) {
        EXPECT_EQ(1, ODBCExecuteUpdate(g_otherProcess, g_racedRow.c_str()));
        g_racedRow.clear();
    }
    return done;
}

// Plain updates go through the same hook, with no row count asked for.
int UpdateWithARace(ConnectionHandle *handle, const char *statement) {
    return UpdateCountWithARace(handle, statement, nullptr);
}

// PostgreSQL only. The reservation's update finds no row, then the other session inserts 900. The
// reservation must treat 1 to 900 as taken, store 1200 and hand out 901.
TEST(SequenceRace, ARowMadeBetweenTheUpdateAndTheQueryIsMovedOnToo) {
    TempDir logDir;
    OpenTestLog(logDir, 3);
    std::string text;
    ASSERT_TRUE(GetEnv(fw::test::kPostgres.connectionStringVariable, text));
    DBProvider racing = RacingProvider(UpdateWithARace, UpdateCountWithARace);
    ASSERT_NO_FATAL_FAILURE(PoolThrough(racing, text, "PGSQL"));
    ConnParamsEntry *other = CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr, 0,
                                                   "other", 1, text.c_str(), "ODBC", "PGSQL");
    g_otherProcess = OpenDBConnection(other);
    ASSERT_NE(nullptr, g_otherProcess);
    ASSERT_EQ(1, InitSequenceGenerator());
    const std::string sequence = UniqueName("RACED");
    ASSERT_TRUE(RunOnMain(
        "create table if not exists SeqGenState (SEQNAME varchar(64) not null primary key, "
        "CURRENTBATCHEND bigint)"));
    ASSERT_TRUE(RunOnMain("delete from SeqGenState where SEQNAME = '" + sequence + "'"));

    g_racedRow = "insert into SeqGenState values ('" + sequence + "', 900)";
    ASSERT_EQ(1, UpdateSeqGen(nullptr, sequence.c_str()));
    // An empty g_racedRow shows the hook fired and the other insert ran.
    EXPECT_TRUE(g_racedRow.empty()) << "the other process never ran";
    ColumnDefn *column = CreateColumnDefn("ID", KEL_SQL_INT, nullptr, 0, 0, sequence.c_str(),
                                          nullptr, 0, 0, nullptr);
    EXPECT_EQ(901, GenerateID(nullptr, column)) << "numbers up to 900 are the other process's";
    ConnectionHandle *handle = GetDBConnection("main");
    ResultSet *set = ExecuteQuery(
        handle,
        ("select CURRENTBATCHEND from SeqGenState where SEQNAME = '" + sequence + "'").c_str());
    ReleaseDBConnection("main");
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(1, set->rowCount);
    // The first cell of the single row, converted with the type the result reports.
    char *end = ConvertColumnValueToString(set->rows->cells->data, set->columns[0].type);
    EXPECT_STREQ("1200", end);
    free(end);
    FreeResultSet(set);

    RunOnMain("delete from SeqGenState where SEQNAME = '" + sequence + "'");
    FreeColumnDefn(column);
    FreeSequenceGenerator();
    CloseDBConnection(g_otherProcess);
    FreeConnParamsEntry(other);
    CloseMainPool();
    ResetLog();
}

// Other processes make a sequence's first row while this one does: on
// MariaDB each reservation's update that finds no row locks the gap where
// the row belongs, and each contender below inserts the row while holding
// its own such lock, then gives up. An insert made inside the reservation's
// transaction closes a cycle with every one of them; the first row must be
// stored all the same, with the contenders' locks only waited for.
ConnParamsEntry *g_contenderEntry = nullptr;
std::vector<ConnectionHandle *> g_contenders;
std::vector<std::thread> g_contenderInserts;

// For every reservation update this opens a new contender connection. The contender begins a
// transaction and runs the same update. A thread then has it insert the row with end 300 and roll
// back.
int UpdateCountWithContenders(ConnectionHandle *handle, const char *statement, int64_t *rowCount) {
    int done = ODBCExecuteUpdateCount(handle, statement, rowCount);
    if (g_contenderEntry == nullptr || strncmp(statement, "update SeqGenState", 18) != 0) {
        return done;
    }
    ConnectionHandle *contender = OpenDBConnection(g_contenderEntry);
    EXPECT_NE(nullptr, contender);
    if (contender == nullptr) {
        return done;
    }
    g_contenders.push_back(contender);
    EXPECT_EQ(1, ODBCBeginTransaction(contender));
    EXPECT_EQ(1, ODBCExecuteUpdate(contender, statement));
    // The name is taken as written in the statement, quotes included, up to the first ';' (or to
    // the end when there is none). For "... where SEQNAME = 'X';" it is 'X', reused verbatim in
    // the insert.
    std::string name = strstr(statement, "where SEQNAME = ") + strlen("where SEQNAME = ");
    name = name.substr(0, name.find(';'));
    std::string insert = "insert into SeqGenState values (" + name + ", 300)";
    // The thread captures the handle and the statement by value; it may still be blocked after
    // this hook returns.
    g_contenderInserts.emplace_back([contender, insert] {
        ODBCExecuteUpdate(contender, insert.c_str());
        ODBCRollbackTransaction(contender);
    });
    // The contender's insert waits for this reservation's lock before the
    // reservation goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return done;
}

int UpdateWithContenders(ConnectionHandle *handle, const char *statement) {
    return UpdateCountWithContenders(handle, statement, nullptr);
}

// MariaDB only. The reservation must succeed despite the contenders' locks. The first number must
// be 1, which shows every contender's insert was rolled back and only the reservation's row
// remains.
TEST(SequenceRace, AFirstRowOthersInsertAtTheSameTimeIsStoredOnce) {
    TempDir logDir;
    std::string log = OpenTestLog(logDir, 3);
    std::string text;
    ASSERT_TRUE(GetEnv(fw::test::kMariaDb.connectionStringVariable, text));
    DBProvider racing = RacingProvider(UpdateWithContenders, UpdateCountWithContenders);
    ASSERT_NO_FATAL_FAILURE(PoolThrough(racing, text, "MYSQL"));
    ASSERT_EQ(1, InitSequenceGenerator());
    const std::string sequence = UniqueName("CONTENDED");
    ASSERT_TRUE(RunOnMain(
        "create table if not exists SeqGenState (SEQNAME varchar(64) not null primary key, "
        "CURRENTBATCHEND bigint)"));
    ASSERT_TRUE(RunOnMain("delete from SeqGenState where SEQNAME = '" + sequence + "'"));

    g_contenderEntry = CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr, 0, "other", 1,
                                             text.c_str(), "ODBC", "MYSQL");
    int reserved = UpdateSeqGen(nullptr, sequence.c_str());
    // Joined before checking, so each contender has finished its insert and rollback.
    for (std::thread &insert : g_contenderInserts) {
        insert.join();
    }
    EXPECT_EQ(1, reserved) << ReadFile(log);
    EXPECT_FALSE(g_contenders.empty()) << "no contender ran";
    ColumnDefn *column = CreateColumnDefn("ID", KEL_SQL_INT, nullptr, 0, 0, sequence.c_str(),
                                          nullptr, 0, 0, nullptr);
    EXPECT_EQ(1, GenerateID(nullptr, column)) << "the contenders stored nothing";

    // Contender connections are closed only after their threads are joined; then the globals are
    // reset for any later run.
    for (ConnectionHandle *contender : g_contenders) {
        CloseDBConnection(contender);
    }
    g_contenders.clear();
    g_contenderInserts.clear();
    FreeConnParamsEntry(g_contenderEntry);
    g_contenderEntry = nullptr;
    RunOnMain("delete from SeqGenState where SEQNAME = '" + sequence + "'");
    FreeColumnDefn(column);
    FreeSequenceGenerator();
    CloseMainPool();
    ResetLog();
}

// With no pool or connection set up here, a definition with an empty column vector makes
// SequenceGenerator report 0. A generator never reserved gives -1, and so does GenerateInstanceID.
TEST(SequenceGenerator, ATableWithoutColumnsFailsAndUnknownGeneratorsGiveMinusOne) {
    InitTableDefnList();
    ASSERT_EQ(1, InitSequenceGenerator());
    AddTableDefn(CreateTableDefn("HOLLOW", nullptr, CreateVector(), CreateConstraintDefn()));
    EXPECT_EQ(0, SequenceGenerator());
    ColumnDefn *column = CreateColumnDefn("ID", KEL_SQL_INT, nullptr, 0, 0, "NEVER_RESERVED",
                                          nullptr, 0, 0, nullptr);
    EXPECT_EQ(-1, GenerateID("HOLLOW", column));
    EXPECT_EQ(-1, GenerateInstanceID());
    FreeColumnDefn(column);
    FreeSequenceGenerator();
    FreeTableDefnList();
}

}  // namespace
