#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sync.h"
#include "platform/win32_codes.h"

namespace {

struct Gate {
    std::atomic<bool> open{false};
    std::atomic<PlatformThreadHandle> current{0};
    std::atomic<int> parkResult{-1};
};

// Records its own handle, then waits for the gate.
unsigned WaitAtGate(void *raw) {
    auto *gate = static_cast<Gate *>(raw);
    gate->current.store(PlatformCurrentThread());
    while (!gate->open.load()) {
        PlatformSleepMs(1);
    }
    return 0;
}

// Waits for the gate, then parks `parks` times.
struct Parker : Gate {
    int parks = 1;
    std::atomic<int> woken{0};
};

unsigned GateThenPark(void *raw) {
    auto *parker = static_cast<Parker *>(raw);
    WaitAtGate(static_cast<Gate *>(parker));
    for (int i = 0; i < parker->parks; ++i) {
        parker->parkResult.store(PlatformParkThread());
        parker->woken.fetch_add(1);
    }
    return 0;
}

TEST(PlatformThreads, HandleNamesItsThreadUntilClosed) {
    Gate gate;
    PlatformThreadHandle handle = 0;
    ASSERT_EQ(0, PlatformCreateThread(WaitAtGate, &gate, &handle));
    ASSERT_NE(0u, handle);
    EXPECT_EQ(FW_WAIT_TIMEOUT, PlatformWaitThread(handle, 20));  // still at the gate
    gate.open.store(true);
    EXPECT_EQ(0, PlatformWaitThread(handle, 20000));
    EXPECT_EQ(handle, gate.current.load());

    // An ended thread's handle stays valid until it is closed.
    EXPECT_EQ(0, PlatformWaitThread(handle, 0));
    EXPECT_EQ(0, PlatformWakeThread(handle));
    EXPECT_EQ(0, PlatformCloseThread(handle));
    EXPECT_EQ(FW_ERROR_INVALID_HANDLE, PlatformCloseThread(handle));
    EXPECT_EQ(FW_ERROR_INVALID_HANDLE, PlatformWakeThread(handle));
    EXPECT_EQ(FW_ERROR_INVALID_HANDLE, PlatformWaitThread(handle, 0));

    // The next thread may get the same slot, never the closed handle.
    Gate next;
    next.open.store(true);
    PlatformThreadHandle again = 0;
    ASSERT_EQ(0, PlatformCreateThread(WaitAtGate, &next, &again));
    EXPECT_NE(handle, again);
    EXPECT_EQ(0, PlatformWaitThread(again, 20000));
    EXPECT_EQ(0, PlatformCloseThread(again));
}

TEST(PlatformThreads, WakesBeforeTheParkAreKeptAndCountOnce) {
    Parker parker;
    parker.parks = 2;
    PlatformThreadHandle handle = 0;
    ASSERT_EQ(0, PlatformCreateThread(GateThenPark, &parker, &handle));
    EXPECT_EQ(0, PlatformWakeThread(handle));
    EXPECT_EQ(0, PlatformWakeThread(handle));
    parker.open.store(true);  // only now does it park
    // The first park takes the token; the second finds none and waits. (A
    // correct table never ends this wait early, so it cannot fail by chance.)
    EXPECT_EQ(FW_WAIT_TIMEOUT, PlatformWaitThread(handle, 300));
    EXPECT_EQ(1, parker.woken.load());
    EXPECT_EQ(0, PlatformWakeThread(handle));
    EXPECT_EQ(0, PlatformWaitThread(handle, 20000));
    EXPECT_EQ(2, parker.woken.load());
    EXPECT_EQ(0, parker.parkResult.load());
    EXPECT_EQ(0, PlatformCloseThread(handle));
}

TEST(PlatformThreads, ForeignThreadsCannotPark) {
    EXPECT_EQ(0u, PlatformCurrentThread());
    EXPECT_EQ(FW_ERROR_INVALID_PARAMETER, PlatformParkThread());
    int fromStdThread = -1;
    std::thread([&] { fromStdThread = PlatformParkThread(); }).join();
    EXPECT_EQ(FW_ERROR_INVALID_PARAMETER, fromStdThread);
}

TEST(PlatformThreads, ArgumentsAndUnknownHandles) {
    PlatformThreadHandle handle = 77;
    EXPECT_EQ(FW_ERROR_INVALID_PARAMETER, PlatformCreateThread(nullptr, nullptr, &handle));
    EXPECT_EQ(0u, handle);
    EXPECT_EQ(FW_ERROR_INVALID_PARAMETER, PlatformCreateThread(WaitAtGate, nullptr, nullptr));
    for (PlatformThreadHandle unknown : {0u, 1u, 0xFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(FW_ERROR_INVALID_HANDLE, PlatformWakeThread(unknown));
        EXPECT_EQ(FW_ERROR_INVALID_HANDLE, PlatformCloseThread(unknown));
    }
}

}  // namespace
