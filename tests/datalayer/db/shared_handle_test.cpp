// Transactions on the one handle that EstablishDBConnections shares among
// all threads, on every engine: a transaction has the handle to itself from
// its begin to its commit or rollback, and the other threads' statements and
// transactions wait for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_provider.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/dictionary/column_value.h"
#include "platform/sync.h"
#include "tests/datalayer/db/main_pool.hpp"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::CloseMainPool;
using fw::test::Engine;
using fw::test::OpenMainPool;
using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::RunOnMain;
using fw::test::TempDir;
using fw::test::UniqueName;

class SharedHandle : public testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        logPath_ = OpenTestLog(dir_, 3);
        // Asserting here ends the test before its body runs, and the log opened just above lets
        // the failure message show what the pool reported.
        ASSERT_TRUE(OpenMainPool(
            GetParam(), fw::test::SqliteConnectionText(GetParam(), dir_.File("shared.db"))));
        table_ = UniqueName("fw_shared");
        // The result is ignored: dropping a table that does not exist is not a failure. This
        // clears a table with the same name left over from an earlier run.
        RunOnMain("DROP TABLE IF EXISTS " + table_);
        ASSERT_TRUE(RunOnMain("CREATE TABLE " + table_ + " (ID INT)")) << Log();
    }
    void TearDown() override {
        // The table is dropped while the pool is still open. The pool is closed after that, and
        // the log is reset last.
        EXPECT_TRUE(RunOnMain("DROP TABLE IF EXISTS " + table_));
        CloseMainPool();
        ResetLog();
    }

    // Returns ExecuteUpdate's result, which the tests compare with 1 for success. The id is
    // written into the SQL text, not bound as a parameter.
    int Insert(ConnectionHandle *handle, int id) {
        std::string insert = "INSERT INTO " + table_ + " VALUES (" + std::to_string(id) + ")";
        return ExecuteUpdate(handle, insert.c_str());
    }

    // The identifiers in the table, as a new reader sees them; {-1} when
    // the query fails.
    std::set<int> Ids(ConnectionHandle *handle, const std::string &where = "") {
        // The where text is appended as it is, so it must start with a space, as in " WHERE ID =
        // 205".
        std::string query = "SELECT ID FROM " + table_ + where;
        ResultSet *set = ExecuteQuery(handle, query.c_str());
        if (set == nullptr) {
            return {-1};
        }
        std::set<int> ids;
        // Walks the linked rows and reads only the first cell of each row. That cell is converted
        // to text and parsed with atoi, so the text "3" gives 3. The set collapses any repeated
        // ids.
        for (const ResultSetRow *row = set->rows; row != nullptr; row = row->next) {
            char *text = ConvertColumnValueToString(row->cells->data, set->columns[0].type);
            ids.insert(atoi(text));
            free(text);
        }
        FreeResultSet(set);
        return ids;
    }

    std::string Log() { return ReadFile(logPath_); }

    TempDir dir_;
    std::string logPath_;
    std::string table_;
};

TEST_P(SharedHandle, ATransactionHasTheHandleToItselfUntilItEnds) {
    // Every GetDBConnection("main") call in these tests is paired with a
    // ReleaseDBConnection("main").
    ConnectionHandle *mine = GetDBConnection("main");
    ASSERT_NE(nullptr, mine);
    ASSERT_EQ(1, BeginDBTransaction(mine)) << Log();
    ASSERT_EQ(1, Insert(mine, 1));

    // One thread inserts a row on its own, another in a transaction of its
    // own; neither may land inside this transaction.
    std::atomic<int> finished{0};
    std::thread plain([&] {
        ConnectionHandle *handle = GetDBConnection("main");
        // Each thread gets the very same handle pointer. The threads are kept apart by waiting for
        // the handle, not by getting separate connections.
        EXPECT_EQ(mine, handle);
        EXPECT_EQ(1, Insert(handle, 2));
        EXPECT_EQ(1, ReleaseDBConnection("main"));
        ++finished;
    });
    std::thread other([&] {
        ConnectionHandle *handle = GetDBConnection("main");
        EXPECT_EQ(1, BeginDBTransaction(handle));
        EXPECT_EQ(1, Insert(handle, 3));
        EXPECT_EQ(1, CommitDBTransaction(handle));
        EXPECT_EQ(1, ReleaseDBConnection("main"));
        ++finished;
    });
    // Nor may another thread end it: its rollback waits, then finds none.
    std::thread stranger([&] {
        // This thread uses the handle without asking the pool for it. Its rollback waits until
        // this thread's own rollback has ended the transaction, and then it finds nothing to roll
        // back, so it returns 0.
        EXPECT_EQ(0, RollbackDBTransaction(mine));
        ++finished;
    });
    // Time for the other threads to get in the way, if they could.
    PlatformSleepMs(300);
    // Zero means all three threads are still blocked: the plain insert, the other transaction, and
    // the stranger's rollback.
    EXPECT_EQ(0, finished.load()) << "another thread's statement ran inside the transaction";
    EXPECT_EQ(std::set<int>{1}, Ids(mine));
    EXPECT_EQ(1, mine->inTransaction);
    // Rolling back ends the transaction and gives up the handle, so the three waiting threads can
    // run.
    EXPECT_EQ(1, RollbackDBTransaction(mine)) << Log();
    plain.join();
    other.join();
    stranger.join();
    // Row 1 was rolled back. Row 2 was committed on its own, and row 3 was committed by the other
    // thread's transaction.
    EXPECT_EQ((std::set<int>{2, 3}), Ids(mine)) << "the rollback undid this thread's row only";
    EXPECT_EQ(1, ReleaseDBConnection("main"));
}

TEST_P(SharedHandle, ManyThreadsRunTransactionsOnOneHandle) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 12;
    std::mutex guard;
    std::set<int> committed;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // The id is unique across all threads because round stays below 100. For example,
                // thread 2 in round 5 uses id 205.
                int id = t * 100 + round;
                // Rounds 0, 3, 6 and 9 roll back, so 8 of the 12 rounds in each thread are kept.
                bool keep = round % 3 != 0;
                ConnectionHandle *handle = GetDBConnection("main");
                // The && chain stops at the first failing step. The query checks that the thread's
                // own uncommitted row is visible inside its transaction.
                bool ok = handle != nullptr && BeginDBTransaction(handle) == 1 &&
                          Insert(handle, id) == 1 &&
                          Ids(handle, " WHERE ID = " + std::to_string(id)) == std::set<int>{id};
                // The int result is turned into a bool by &&, so any nonzero result counts as
                // success.
                ok = ok && (keep ? CommitDBTransaction(handle) : RollbackDBTransaction(handle));
                // The handle is released on every path, including after a failed step.
                ReleaseDBConnection("main");
                if (!ok) {
                    ++failures;
                } else if (keep) {
                    std::lock_guard<std::mutex> lock(guard);
                    committed.insert(id);
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, failures.load()) << Log();
    // The expected count is 6 × 12 × 2 / 3 = 48, which matches 8 kept rounds in each of the 6
    // threads.
    EXPECT_EQ(static_cast<size_t>(kThreads * kRounds * 2 / 3), committed.size());
    ConnectionHandle *handle = GetDBConnection("main");
    // An exact match shows that no rolled-back id was left in the table and no committed id was
    // lost.
    EXPECT_EQ(committed, Ids(handle));
    EXPECT_EQ(0, handle->inTransaction);
    ReleaseDBConnection("main");
}

TEST_P(SharedHandle, AHoldKeepsOtherThreadsOutAcrossSeveralStatements) {
    ConnectionHandle *mine = GetDBConnection("main");
    ASSERT_NE(nullptr, mine);
    // Letting go of a handle with no hold returns 0. The holds count below starts from nothing.
    EXPECT_EQ(0, LetGoConnectionHandle(mine)) << "nothing held yet";
    ASSERT_EQ(1, HoldConnectionHandle(mine));
    ASSERT_EQ(1, HoldConnectionHandle(mine)) << "holds nest";
    std::atomic<bool> inserted{false};
    std::thread other([&] {
        ConnectionHandle *handle = GetDBConnection("main");
        EXPECT_EQ(1, Insert(handle, 2));
        inserted = true;
        EXPECT_EQ(1, ReleaseDBConnection("main"));
    });
    ASSERT_EQ(1, Insert(mine, 1));
    // This lets go of one of the two nested holds. The other still keeps the second thread's
    // insert waiting.
    EXPECT_EQ(1, LetGoConnectionHandle(mine));
    // The pause gives the other thread time to insert, if the remaining hold failed to block it.
    PlatformSleepMs(200);
    EXPECT_FALSE(inserted) << "one hold is still taken";
    EXPECT_EQ(std::set<int>{1}, Ids(mine));
    // This lets go of the last hold, so the other thread's insert can run. The join then waits for
    // it to finish.
    EXPECT_EQ(1, LetGoConnectionHandle(mine));
    other.join();
    EXPECT_EQ((std::set<int>{1, 2}), Ids(mine));
    // A further let-go with nothing held returns 0 again, so the count does not go below zero.
    EXPECT_EQ(0, LetGoConnectionHandle(mine));
    EXPECT_EQ(0, HoldConnectionHandle(nullptr));
    EXPECT_EQ(1, ReleaseDBConnection("main"));
}

// Each test runs once on each of the four listed engines.
INSTANTIATE_TEST_SUITE_P(Engines, SharedHandle,
                         testing::Values(fw::test::kSqlite, fw::test::kPostgres, fw::test::kMariaDb,
                                         fw::test::kSqliteNative),
                         [](const testing::TestParamInfo<Engine> &info) {
                             // The engine's name becomes the suffix of the test name. Google Test
                             // accepts only letters, digits and underscores there.
                             return std::string(info.param.name);
                         });

}  // namespace
