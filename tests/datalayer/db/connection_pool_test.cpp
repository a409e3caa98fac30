// The connection pool over real SQLite connections (each test with database
// files of its own): handles per thread, the shared single handle, the
// re-open of old handles through the pool's clock, and many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datalayer/db/conn_params.h"
#include "datalayer/db/connection_pool.h"
#include "datalayer/db/db_statements.h"
#include "datalayer/db/odbc_provider.h"
#include "platform/sync.h"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::OpenTestLog;
using fw::test::ReadFile;
using fw::test::ResetLog;
using fw::test::TempDir;

// The ODBC provider, counting the connections it closes.
std::atomic<int> g_closed{0};
// Counts each close before passing it on, so tests can tell a closed connection from a dropped
// one.
int CountingClose(ConnectionHandle *handle) {
    ++g_closed;
    return ODBCCloseConnection(handle);
}
// The ODBC provider with a new name and only its close replaced.
DBProvider MakeCounting() {
    DBProvider provider = gv_odbcProvider;
    provider.name = "COUNTING";
    provider.CloseConnection = CountingClose;
    return provider;
}
// Registered by address in SetUp, so it lives at namespace scope for the whole run.
const DBProvider kCounting = MakeCounting();

std::atomic<uint32_t> g_now{0};
// The pool's clock during tests that install it; g_now is atomic because other threads read it
// through the pool.
uint32_t FakeClock() {
    return g_now.load();
}

class ConnectionPool : public testing::Test {
  protected:
    // The counting provider must be registered and then take the slot freed by unloading SQLITE,
    // since a load fails while both slots are held. g_closed is reset so each test counts only its
    // own closes.
    void SetUp() override {
        logPath_ = OpenTestLog(dir_, 3);
        ASSERT_EQ(1, InitDBProvider());
        ASSERT_EQ(1, RegisterDBProvider(&kCounting));
        // Of the two slots, the test's provider takes the SQLITE one.
        ASSERT_EQ(1, UnloadDBProvider("SQLITE"));
        ASSERT_EQ(1, LoadDBProvider("COUNTING"));
        g_closed = 0;
    }
    // Connections are closed before their parameters and providers are freed, and the fake clock
    // is dropped so later tests do not read g_now.
    void TearDown() override {
        CloseAllDBConnections();
        FreeAllConnParamsEntries();
        SetDBConnectionClock(nullptr);
        DeInitDBProvider();
        ResetLog();
    }
    // A connection to an SQLite file of the test's own.
    void AddSqlite(const std::string &name, const char *provider = "COUNTING") {
        // Each test's connection names the SQLite3 driver and a .db file in its own directory; the
        // eighth argument of 1 comes with this text as the connection string.
        std::string text = "Driver=SQLite3;Database=" + dir_.File(name + ".db");
        ASSERT_EQ(1, AddConnParamsEntry(CreateConnParamsEntry("localhost", 0, "x", nullptr, nullptr,
                                                              0, name.c_str(), 1, text.c_str(),
                                                              provider, "SQLITE")));
    }
    // The pool holds one entry per connection, in the order they were established.
    static ConnectionPoolEntry *Entry(int index) {
        return static_cast<ConnectionPoolEntry *>(ElementAt(GetConnectionPool(), index)->element);
    }
    // What GetDBConnection gives another thread, which gives it back.
    static ConnectionHandle *GetOnOtherThread(const char *name) {
        // The handle is written on the other thread and read only after join, which orders the two
        // accesses. The thread releases what it got, so nothing stays held.
        ConnectionHandle *handle = nullptr;
        std::thread([&] {
            handle = GetDBConnection(name);
            if (handle != nullptr) {
                EXPECT_EQ(1, ReleaseDBConnection(name));
            }
        }).join();
        return handle;
    }
    std::string Log() { return ReadFile(logPath_); }

    TempDir dir_;
    std::string logPath_;
};

TEST_F(ConnectionPool, EveryThreadGetsItsOwnHandleUntilNoneIsLeft) {
    AddSqlite("pooled");
    // With 0, the pool opened five handles, as the count and the five log lines show.
    ASSERT_EQ(1, EstablishDBConnectionPool(0));
    ASSERT_EQ(5, Entry(0)->handles.count);
    std::string log = Log();
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(std::string::npos,
                  log.find(" " + std::to_string(i) + " : pooled : Connection Established\n"));
    }

    ConnectionHandle *mine = GetDBConnection("pooled");
    ASSERT_NE(nullptr, mine);
    // A pooled handle records the thread that holds it.
    EXPECT_EQ(PlatformThreadId(), mine->ownerThread);
    EXPECT_EQ(mine, GetDBConnection("pooled")) << "a thread that asks again gets the same handle";
    EXPECT_EQ(nullptr, GetDBConnection("unknown"));

    // Four more threads hold a handle each while a sixth asks.
    std::set<ConnectionHandle *> held{mine};
    std::vector<std::thread> holders;
    std::atomic<int> got{0};
    std::atomic<bool> done{false};
    // Each holder writes only its own slot, and the main thread reads the slots only after all
    // four have counted themselves in `got`.
    std::vector<ConnectionHandle *> handles(4);
    for (int i = 0; i < 4; ++i) {
        holders.emplace_back([&, i] {
            handles[static_cast<size_t>(i)] = GetDBConnection("pooled");
            ++got;
            // The holders keep their handles until `done`, so all five stay taken while the sixth
            // thread asks.
            while (!done) {
                PlatformSleepMs(1);
            }
            EXPECT_EQ(1, ReleaseDBConnection("pooled"));
        });
    }
    ASSERT_TRUE(fw::test::WaitUntil([&] { return got == 4; }));
    for (ConnectionHandle *handle : handles) {
        ASSERT_NE(nullptr, handle);
        EXPECT_TRUE(held.insert(handle).second) << "a handle given to two threads";
    }
    EXPECT_EQ(nullptr, GetOnOtherThread("pooled")) << "a sixth thread with five handles taken";
    done = true;
    for (std::thread &t : holders) {
        t.join();
    }
    // Once the holders have released, another thread is served again.
    EXPECT_NE(nullptr, GetOnOtherThread("pooled"));
    // This releases `mine`, the handle the main thread took first.
    EXPECT_EQ(1, ReleaseDBConnection("pooled"));
    EXPECT_EQ(0, ReleaseDBConnection("pooled")) << "nothing is held any more";
}

TEST_F(ConnectionPool, ASingleHandleIsSharedByAllThreads) {
    AddSqlite("single");
    // One handle per connection, shared rather than owned by one thread.
    ASSERT_EQ(1, EstablishDBConnections());
    EXPECT_NE(std::string::npos, Log().find(" single : Connection Established\n"));
    ConnectionHandle *mine = GetDBConnection(nullptr);
    ASSERT_NE(nullptr, mine);
    // The shared handle shows 1 in ownerThread instead of a thread id, and -1 once the last
    // release is done.
    EXPECT_EQ(1, mine->ownerThread);
    // A null name finds the handle because there is only one connection.
    EXPECT_EQ(mine, GetOnOtherThread(nullptr));
    EXPECT_EQ(mine, GetOnOtherThread("single"));
    ResultSet *set = ExecuteQuery(mine, "SELECT 1");
    EXPECT_NE(nullptr, set);
    FreeResultSet(set);
    EXPECT_EQ(1, ReleaseDBConnection(nullptr));
    EXPECT_EQ(0, ReleaseDBConnection(nullptr));
    EXPECT_EQ(-1, mine->ownerThread);
}

TEST_F(ConnectionPool, WithoutANameOnlyAPoolOfOneConnectionAnswers) {
    AddSqlite("first");
    AddSqlite("second");
    ASSERT_EQ(1, EstablishDBConnections());
    ASSERT_EQ(2, GetConnectionPool()->count);
    // With two connections, a null name does not say which one is meant, so nothing is returned.
    EXPECT_EQ(nullptr, GetDBConnection(nullptr));
    ConnectionHandle *first = GetDBConnection("first");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, ReleaseDBConnection(nullptr)) << "without a name the first connection";
    EXPECT_EQ(-1, first->ownerThread);
}

TEST_F(ConnectionPool, HandlesOlderThan27900SecondsAreReopened) {
    SetDBConnectionClock(FakeClock);
    // 1700000000 % 86400 is 80000, so the start of that day is 1699920000, and adding 36000
    // seconds gives 1699956000, ten o'clock.
    const uint32_t tenOClock = 1700000000u - 1700000000u % 86400 + 36000;
    g_now = tenOClock;
    AddSqlite("aged");
    ASSERT_EQ(1, EstablishDBConnectionPool(2));
    ConnectionHandle *old = GetDBConnection("aged");
    ASSERT_NE(nullptr, old);
    EXPECT_EQ(tenOClock, old->openedAt);

    // Adding 27900 seconds gives 63900 seconds into the day, 17:45:00. At exactly the maximum age
    // the handle is not yet stale.
    g_now = tenOClock + DB_CONNECTION_MAX_AGE;  // 17:45:00
    EXPECT_EQ(old, GetDBConnection("aged"));
    EXPECT_EQ(0, g_closed);

    g_now = tenOClock + DB_CONNECTION_MAX_AGE + 1;
    EXPECT_EQ(old, GetDBConnection("aged")) << "a thread keeps the handle it holds, however old";
    EXPECT_EQ(0, g_closed);
    ASSERT_EQ(1, ReleaseDBConnection("aged"));
    // After the release, the next request finds the idle handle stale, closes it through the
    // counting provider and opens a new one.
    ConnectionHandle *fresh = GetDBConnection("aged");
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(1, g_closed) << "the old connection is closed, not dropped";
    EXPECT_EQ(g_now.load(), fresh->openedAt);
    EXPECT_EQ(PlatformThreadId(), fresh->ownerThread);
    ConnectionPoolEntry *entry = Entry(0);
    ASSERT_EQ(2, entry->handles.count);
    EXPECT_EQ(fresh, entry->handles.tail->element) << "the replacement goes to the end";
    ResultSet *set = ExecuteQuery(fresh, "SELECT 1");
    EXPECT_NE(nullptr, set);
    FreeResultSet(set);

    // A clock set back makes the age huge: the handle is re-opened too.
    ASSERT_EQ(1, ReleaseDBConnection("aged"));
    // openedAt is now past tenOClock, so subtracting it from tenOClock - 1 wraps in unsigned
    // 32-bit arithmetic.
    g_now = tenOClock - 1;
    ConnectionHandle *again = GetDBConnection("aged");
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(2, g_closed);

    // Without its parameters a stale handle cannot be re-opened.
    ASSERT_EQ(1, ReleaseDBConnection("aged"));
    // The age is measured from the last re-open, so the clock has to move past it again.
    g_now = g_now + DB_CONNECTION_MAX_AGE + 1;
    ASSERT_EQ(1, DeleteConnParamsEntry("aged"));
    // The re-open needs the connection's parameters, which were just deleted.
    EXPECT_EQ(nullptr, GetDBConnection("aged"));
    EXPECT_NE(std::string::npos,
              Log().find("Cannot return connection handle. Error in fetching connection "
                         "parameters.\n"));
}

// The shared handle grows old while a thread is running statements on it:
// threads that ask for it meanwhile get the same, still open, connection, and
// only when nobody holds it any more is it replaced.
TEST_F(ConnectionPool, AStaleHandleIsReplacedOnlyWhenNoThreadHoldsIt) {
    SetDBConnectionClock(FakeClock);
    g_now = 1700000000u;
    AddSqlite("shared");
    ASSERT_EQ(1, EstablishDBConnections());
    // The main thread holds the shared handle, and the worker below holds it too.
    ConnectionHandle *held = GetDBConnection("shared");
    ASSERT_NE(nullptr, held);
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0};
    std::atomic<int> failed{0};
    std::thread worker([&] {
        ConnectionHandle *handle = GetDBConnection("shared");
        while (!stop) {
            ResultSet *set = ExecuteQuery(handle, "SELECT 1");
            failed += set == nullptr ? 1 : 0;
            FreeResultSet(set);
            ++ran;
        }
        EXPECT_EQ(1, ReleaseDBConnection("shared"));
    });
    ASSERT_TRUE(fw::test::WaitUntil([&] { return ran > 0; }));

    // The handle is now stale while two threads hold it.
    g_now = g_now + DB_CONNECTION_MAX_AGE + 1;
    EXPECT_EQ(held, GetOnOtherThread("shared")) << "replaced while two threads hold it";
    EXPECT_EQ(held, GetDBConnection("shared"));
    EXPECT_EQ(0, g_closed);
    int before = ran;
    // The worker must go on running queries after the clock moved, which shows the old connection
    // was not closed.
    ASSERT_TRUE(fw::test::WaitUntil([&] { return ran > before + 10; }));
    stop = true;
    worker.join();
    EXPECT_EQ(0, failed) << "the worker's connection stayed open";

    // The worker has already released, so this release leaves nobody holding the handle.
    EXPECT_EQ(1, ReleaseDBConnection("shared"));
    ConnectionHandle *fresh = GetDBConnection("shared");
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(1, g_closed) << "nobody held the old handle: the next to ask replaces it";
    EXPECT_EQ(g_now.load(), fresh->openedAt);
    EXPECT_EQ(1, fresh->ownerThread);
    ResultSet *set = ExecuteQuery(fresh, "SELECT 1");
    EXPECT_NE(nullptr, set);
    FreeResultSet(set);
    EXPECT_EQ(1, ReleaseDBConnection("shared"));
}

// Many threads take and give back handles of a small pool as fast as they
// can; no handle may ever be in two threads' hands at once.
TEST_F(ConnectionPool, ManyThreadsNeverShareAHandle) {
    AddSqlite("busy");
    // Three handles for eight threads, so many requests get nullptr and skip the round.
    ASSERT_EQ(1, EstablishDBConnectionPool(3));
    // All keys exist before the threads start, and the threads use only at() and the atomic
    // values, so the map itself is never changed concurrently.
    std::map<ConnectionHandle *, std::atomic<int>> users;
    for (VectorNode *node = Entry(0)->handles.head; node != nullptr; node = node->next) {
        users[static_cast<ConnectionHandle *>(node->element)] = 0;
    }
    ASSERT_EQ(3u, users.size());
    std::atomic<int> shared{0};
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                ConnectionHandle *handle = GetDBConnection("busy");
                if (handle == nullptr) {
                    continue;
                }
                ++served;
                // fetch_add returns the earlier count; anything but 0 means another thread had the
                // same handle at the same moment.
                if (users.at(handle).fetch_add(1) != 0) {
                    ++shared;
                }
                // A query runs only on some rounds, so a handle is also held while it is used.
                if ((i + t) % 50 == 0) {
                    ResultSet *set = ExecuteQuery(handle, "SELECT 1");
                    FreeResultSet(set);
                }
                // The count drops before the release, so the next holder finds 0.
                users.at(handle).fetch_sub(1);
                ReleaseDBConnection("busy");
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(0, shared);
    EXPECT_GT(served, 0);
    for (auto &[handle, count] : users) {
        // After all threads finish, every handle reads -1, meaning none is left held.
        EXPECT_EQ(-1, handle->ownerThread);
    }
}

TEST_F(ConnectionPool, ConnectionsThatCannotOpenStopOrAreSkipped) {
    // With no parameters at all, both ways of opening connections fail and log the empty data
    // source vector.
    EXPECT_EQ(0, EstablishDBConnections()) << "no parameters";
    EXPECT_EQ(0, EstablishDBConnectionPool(2));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] There is no entry in data source vector\n"));

    AddSqlite("good");
    AddSqlite("unknownProvider", "NOSUCH");
    // A data source that does not exist.
    ASSERT_EQ(
        1, AddConnParamsEntry(CreateConnParamsEntry("h", 0, "fw_no_such_dsn", "u", nullptr, 0,
                                                    "missingDsn", 0, nullptr, "ODBC", "SQLITE")));
    // EstablishDBConnections returns 0 after a failure, yet the connection that opened first stays
    // in the pool.
    EXPECT_EQ(0, EstablishDBConnections());
    EXPECT_EQ(1, GetConnectionPool()->count) << "what opened before stays pooled";
    EXPECT_NE(std::string::npos, Log().find("[ERROR] Cannot establish connection.\n"));
    CloseAllDBConnections();
    EXPECT_EQ(0, GetConnectionPool()->count);

    // The pool builder does not stop: it returns 1 and adds an entry for each connection, and the
    // two that cannot open get no handles.
    ASSERT_EQ(1, EstablishDBConnectionPool(2));
    ASSERT_EQ(3, GetConnectionPool()->count);
    EXPECT_EQ(2, Entry(0)->handles.count);
    EXPECT_EQ(0, Entry(1)->handles.count);
    EXPECT_EQ(0, Entry(2)->handles.count);
    // An entry with no handles gives nothing.
    EXPECT_EQ(nullptr, GetDBConnection("missingDsn"));
    EXPECT_NE(std::string::npos, Log().find("[ERROR] Connecting to driver failed\n"));
}

}  // namespace
