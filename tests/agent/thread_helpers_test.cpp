#include "agent/thread_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/sync.h"
#include "platform/win32_codes.h"
#include "tests/support/test_support.hpp"

namespace {

using fw::test::WaitUntil;

int8_t StateOf(const ThreadRecord &record) {
    return __atomic_load_n(&record.state, __ATOMIC_SEQ_CST);
}

// A worker that parks on its record `rounds` times, counting each time it
// runs again. It starts only once its creator has stored the handle.
struct Worker {
    ThreadRecord *record = nullptr;
    int rounds = 1;
    std::atomic<bool> go{false};
    std::atomic<int> runs{0};
    std::atomic<int> parkResult{-1};
    std::atomic<int> stateOnWaking{-1};  // as the worker saw it when it ran on

    static unsigned Run(void *raw) {
        auto *self = static_cast<Worker *>(raw);
        while (!self->go.load()) {
            PlatformSleepMs(0);
        }
        for (int i = 0; i < self->rounds; ++i) {
            self->parkResult.store(SuspendThreadRecord(self->record));
            self->stateOnWaking.store(StateOf(*self->record));
            self->runs.fetch_add(1);
        }
        return 0;
    }

    // Starts the worker on record; false when the thread cannot be had.
    bool Start(ThreadRecord *on) {
        record = on;
        record->handle = CreateNewThread(Run, this);
        return record->handle != 0;
    }

    // Waits for the thread to end and gives its handle back.
    void Finish() {
        EXPECT_EQ(0, PlatformWaitThread(record->handle, 20000));
        FreeThreadRecords(record, 1);
    }
};

TEST(ThreadRecords, ParkAndWakeRoundsSetIdleThenBusy) {
    ThreadRecord record{};
    Worker worker;
    worker.rounds = 500;
    ASSERT_TRUE(worker.Start(&record));
    worker.go.store(true);
    for (int round = 0; round < worker.rounds; ++round) {
        // Parked: idle, and it has not run past its park.
        ASSERT_TRUE(WaitUntil([&] { return StateOf(record) == THREAD_STATE_IDLE; }));
        ASSERT_EQ(round, worker.runs.load());
        ASSERT_EQ(1, ResumeThreadRecord(&record));
        ASSERT_TRUE(WaitUntil([&] { return worker.runs.load() == round + 1; }));
        ASSERT_EQ(THREAD_STATE_BUSY, worker.stateOnWaking.load());
    }
    EXPECT_EQ(1, worker.parkResult.load());
    worker.Finish();
}

TEST(ThreadRecords, ResumeBeforeTheParkIsNotLost) {
    ThreadRecord record{};
    Worker worker;
    ASSERT_TRUE(worker.Start(&record));
    ASSERT_EQ(1, ResumeThreadRecord(&record));  // the worker has not parked yet
    worker.go.store(true);
    EXPECT_TRUE(WaitUntil([&] { return worker.runs.load() == 1; }))
        << "the worker stayed parked: the early resume was lost";
    EXPECT_EQ(THREAD_STATE_BUSY, worker.stateOnWaking.load());
    worker.Finish();
}

TEST(ThreadRecords, OnlyAThreadOfCreateNewThreadCanPark) {
    ThreadRecord record{THREAD_STATE_BUSY, 0};
    EXPECT_EQ(0, SuspendThreadRecord(&record));  // the test's own thread
    EXPECT_EQ(THREAD_STATE_BUSY, StateOf(record));
    EXPECT_EQ(0, SuspendThreadRecord(nullptr));
    EXPECT_EQ(0, ResumeThreadRecord(&record));  // handle 0 names no thread
    EXPECT_EQ(0, ResumeThreadRecord(nullptr));
}

TEST(ThreadRecords, CheckThreadPoolResults) {
    struct Case {
        std::vector<int8_t> states;
        uint16_t maximum;
        int result;
        uint16_t index;  // when an idle record is found
    };
    const Case cases[] = {
        {{0, 2, 1, 1}, 8, THREAD_POOL_IDLE_FOUND, 2},
        {{1}, 1, THREAD_POOL_IDLE_FOUND, 0},
        {{2, 2}, 3, THREAD_POOL_CAN_GROW, 0},
        {{2, 2}, 2, THREAD_POOL_FULL, 0},
        {{2, 0, 2}, 3, THREAD_POOL_FULL, 0},  // an unused record is not idle
        {{}, 1, THREAD_POOL_CAN_GROW, 0},
        {{}, 0, THREAD_POOL_FULL, 0},
    };
    for (const Case &c : cases) {
        std::vector<ThreadRecord> records(c.states.size());
        for (size_t i = 0; i < records.size(); ++i) {
            records[i] = ThreadRecord{c.states[i], 0};
        }
        uint16_t index = 999;
        int result = CheckThreadPool(records.data(), static_cast<uint16_t>(records.size()), &index,
                                     c.maximum);
        EXPECT_EQ(c.result, result) << "case " << (&c - cases);
        EXPECT_EQ(c.result == THREAD_POOL_IDLE_FOUND ? c.index : 999, index);
    }
    ThreadRecord one{THREAD_STATE_IDLE, 0};
    EXPECT_EQ(THREAD_POOL_FULL, CheckThreadPool(&one, 1, nullptr, 4));
    uint16_t index = 0;
    EXPECT_EQ(THREAD_POOL_FULL, CheckThreadPool(nullptr, 1, &index, 4));
}

unsigned ReturnAtOnce(void *) {
    return 0;
}

TEST(ThreadRecords, ResetAndFreeGiveBackOnlyUsedRecords) {
    std::vector<ThreadRecord> records(3);
    for (ThreadRecord &record : records) {
        record.handle = CreateNewThread(ReturnAtOnce, nullptr);
        ASSERT_NE(0u, record.handle);
    }
    records[0].state = THREAD_STATE_IDLE;
    records[1].state = THREAD_STATE_BUSY;
    records[2].state = THREAD_STATE_UNUSED;
    FreeThreadRecords(records.data(), 3);
    for (const ThreadRecord &record : records) {
        EXPECT_EQ(THREAD_STATE_UNUSED, record.state);
    }
    // The used records' handles are closed; the unused one's is untouched.
    EXPECT_EQ(FW_ERROR_INVALID_HANDLE, PlatformWaitThread(records[0].handle, 0));
    EXPECT_EQ(FW_ERROR_INVALID_HANDLE, PlatformWaitThread(records[1].handle, 0));
    EXPECT_EQ(0, PlatformWaitThread(records[2].handle, 20000));

    records[2].state = THREAD_STATE_BUSY;
    ResetThreadRecords(records.data(), 3);
    EXPECT_EQ(THREAD_STATE_UNUSED, records[2].state);
    EXPECT_EQ(0, PlatformCloseThread(records[2].handle));  // Reset closed nothing
}

TEST(ThreadRecords, CreateNewThreadRefusesAnAbsentRoutine) {
    EXPECT_EQ(0u, CreateNewThread(nullptr, nullptr));
}

// Run on its own and, by the test below, as a child process: a worker is
// parked when its records are freed, and the process then ends normally.
TEST(ThreadRecordsAtExit, WorkerParkedWhenItsRecordsAreFreed) {
    auto *records = static_cast<ThreadRecord *>(calloc(2, sizeof(ThreadRecord)));
    // Outlives the test: the parked worker still refers to it.
    static Worker worker;
    ASSERT_TRUE(worker.Start(&records[0]));
    worker.go.store(true);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(records[0]) == THREAD_STATE_IDLE; }));
    FreeThreadRecords(records, 2);
    free(records);
    EXPECT_EQ(0, worker.runs.load());
}

TEST(ThreadRecordsAtExit, ProcessWithAParkedWorkerExits) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string command =
        std::string("\"") + self +
        "\" --gtest_filter=ThreadRecordsAtExit.WorkerParkedWhenItsRecordsAreFreed";
    PlatformProcess *child = nullptr;
    ASSERT_EQ(0, PlatformCreateProcess(command.c_str(), nullptr, &child, nullptr));
    int waited = PlatformWaitProcess(child, 60000, nullptr);
    if (waited != FW_WAIT_OBJECT_0) {
        PlatformTerminateProcess(child);
    }
    EXPECT_EQ(FW_WAIT_OBJECT_0, waited) << "the process hung at exit";
    int exitCode = -1;
    PlatformGetExitCode(child, &exitCode);
    EXPECT_EQ(0, exitCode);
    PlatformCloseProcess(child);
}

}  // namespace
