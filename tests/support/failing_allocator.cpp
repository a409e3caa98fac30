#include "tests/support/failing_allocator.hpp"

#include <execinfo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// The suites link with --wrap for malloc and its kin (fw_use_failing_allocator
// in tests/CMakeLists.txt): the program's own calls come here, and
// __real_... are what they would have called (the sanitizer's interceptors
// or the C library). Calls made inside shared libraries are not wrapped.
extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
char *__real_strdup(const char *);
char *__real_strndup(const char *, size_t);
int __real_vasprintf(char **, const char *, va_list);
}

namespace {

// FailingNew: every thread, from the allowed-th operator new on.
std::atomic<bool> g_armed{false};
std::atomic<long> g_allowed{0};
std::atomic<long> g_failures{0};

// FailingAllocation: the arming thread only, one allocation.
thread_local bool t_sweeping = false;
thread_local long t_failAt = 0;
thread_local long t_seen = 0;
thread_local bool t_failed = false;

// Whether this allocation is the one to fail.
bool SweepFails() {
    if (!t_sweeping || t_failed) {
        return false;
    }
    if (++t_seen == t_failAt) {
        t_failed = true;
        if (getenv("FW_FAILING_ALLOCATION_TRACE") != nullptr) {
            // Where the failure falls, for finding what a run did with it.
            void *frames[32];
            fprintf(stderr, "allocation %ld fails here:\n", t_failAt);
            backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
        }
        errno = ENOMEM;
        return true;
    }
    return false;
}

void *Allocate(std::size_t size) noexcept {
    if (g_armed.load() && g_allowed.fetch_sub(1) <= 0) {
        g_failures.fetch_add(1);
        return nullptr;
    }
    if (SweepFails()) {
        return nullptr;
    }
    return __real_malloc(size == 0 ? 1 : size);
}

void *AllocateOrThrow(std::size_t size) {
    void *memory = Allocate(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

extern "C" {

void *__wrap_malloc(size_t size) {
    return SweepFails() ? nullptr : __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size) {
    return SweepFails() ? nullptr : __real_calloc(count, size);
}

void *__wrap_realloc(void *memory, size_t size) {
    return SweepFails() ? nullptr : __real_realloc(memory, size);
}

char *__wrap_strdup(const char *text) {
    return SweepFails() ? nullptr : __real_strdup(text);
}

char *__wrap_strndup(const char *text, size_t most) {
    return SweepFails() ? nullptr : __real_strndup(text, most);
}

int __wrap_vasprintf(char **out, const char *format, va_list arguments) {
    return SweepFails() ? -1 : __real_vasprintf(out, format, arguments);
}

int __wrap_asprintf(char **out, const char *format, ...) {
    if (SweepFails()) {
        return -1;
    }
    va_list arguments;
    va_start(arguments, format);
    int length = __real_vasprintf(out, format, arguments);
    va_end(arguments);
    return length;
}

}  // extern "C"

namespace fw::test {

FailingNew::FailingNew(long allowed) {
    g_failures = 0;
    g_allowed = allowed;
    g_armed = true;
}

FailingNew::~FailingNew() {
    g_armed = false;
}

long FailingNew::Failures() const {
    return g_failures.load();
}

FailingAllocation::FailingAllocation(long failAt) {
    t_failAt = failAt;
    t_seen = 0;
    t_failed = false;
    t_sweeping = true;
}

FailingAllocation::~FailingAllocation() {
    t_sweeping = false;
}

bool FailingAllocation::Failed() const {
    return t_failed;
}

long SweepAllocationFailures(const AllocationSweep &sweep) {
    // Far more than any operation here makes: a run that never ends its
    // sweep is a fault of its own.
    constexpr long kMostFailurePoints = 200000;
    for (long failAt = 1; failAt <= kMostFailurePoints; ++failAt) {
        if (sweep.setUp) {
            sweep.setUp();
        }
        bool succeeded = false;
        bool injected = false;
        {
            FailingAllocation failing(failAt);
            succeeded = sweep.operation();
            injected = failing.Failed();
        }
        {
            SCOPED_TRACE("allocation " + std::to_string(failAt) + " failing");
            if (sweep.check) {
                sweep.check(succeeded, injected);
            }
        }
        if (sweep.tearDown) {
            sweep.tearDown();
        }
        if (!injected) {
            EXPECT_TRUE(succeeded) << "the run without a failing allocation failed";
            return failAt - 1;
        }
        if (testing::Test::HasFatalFailure()) {
            return failAt;
        }
    }
    ADD_FAILURE() << "the operation still allocates after " << kMostFailurePoints << " runs";
    return kMostFailurePoints;
}

void ReportFailurePoints(const char *operation, long points) {
    std::printf("allocation failure points: %s %ld\n", operation, points);
    EXPECT_GT(points, 0) << operation << " allocates nothing to fail";
}

}  // namespace fw::test

// Every replaceable form the project's code uses, so that what one form
// allocates another never frees.
void *operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void *operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return Allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return Allocate(size);
}
void operator delete(void *memory) noexcept {
    std::free(memory);
}
void operator delete[](void *memory) noexcept {
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept {
    std::free(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept {
    std::free(memory);
}
