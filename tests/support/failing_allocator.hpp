// failing_allocator.hpp - makes allocations fail on demand, so that tests
// can show what a call does when memory runs out. A suite takes it with
// fw_use_failing_allocator (tests/CMakeLists.txt): the global operator new
// and delete are replaced, and the program's own calls of malloc, calloc,
// realloc, strdup, strndup, asprintf and vasprintf are wrapped (the
// linker's --wrap), forwarding to the real ones.
#ifndef FW_TESTS_SUPPORT_FAILING_ALLOCATOR_HPP
#define FW_TESTS_SUPPORT_FAILING_ALLOCATOR_HPP

#include <functional>

namespace fw::test {

// While one lives, every operator new on any thread after the first
// `allowed` ones throws std::bad_alloc (the nothrow forms return NULL).
// malloc is not affected.
class FailingNew {
  public:
    explicit FailingNew(long allowed = 0);
    ~FailingNew();
    FailingNew(const FailingNew &) = delete;
    FailingNew &operator=(const FailingNew &) = delete;

    // How many allocations failed so far.
    long Failures() const;
};

// While one lives, the failAt-th allocation (counting from 1) that the
// thread which made it asks for fails, and no other: operator new in any
// form, and malloc, calloc, realloc, strdup, strndup, asprintf and
// vasprintf when called from
// the program's own code (not from inside a shared library such as the
// C library, libxml2 or an ODBC driver, whose own handling of a failure is
// theirs to test). One at a time.
class FailingAllocation {
  public:
    explicit FailingAllocation(long failAt);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;

    // Whether the failAt-th allocation came (and failed).
    bool Failed() const;
};

// One operation, run with each of its allocations failing in turn.
struct AllocationSweep {
    // Before each run, without failures: what the operation is given.
    std::function<void()> setUp;
    // The operation; true when it reports success.
    std::function<bool()> operation;
    // After each run, without failures: checks the outcome (a reported
    // failure must have changed nothing, a success must be whole) and that
    // what the operation was given is still usable. injected: whether an
    // allocation failed during the run.
    std::function<void(bool succeeded, bool injected)> check;
    // Releases what the run left.
    std::function<void()> tearDown;
};

// Runs the sweep with the 1st, 2nd, 3rd ... allocation failing until a run
// meets no failure (it has fewer allocations than that), which must then
// succeed. Returns how many failure points there were; leaks are left to
// LeakSanitizer at the test's exit. With FW_FAILING_ALLOCATION_TRACE set in
// the environment, each failing allocation prints where it was made.
long SweepAllocationFailures(const AllocationSweep &sweep);

// Prints how many failure points an operation has, for the record of
// coverage ("allocation failure points: NAME N"); an operation that
// allocates nothing to fail is a test that proves nothing.
void ReportFailurePoints(const char *operation, long points);

}  // namespace fw::test

#endif
