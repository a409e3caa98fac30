// c_boundary.hpp - the one exception boundary of every C entry point of the
// project's libraries. Not part of the public API.
//
// A public call is C: nothing thrown may cross it. Its C++ body runs inside
// Guarded (or GuardedVoid for a call without a result), which turns whatever
// escapes the body into the call's documented failure result: running out of
// memory becomes the call's out-of-memory result, anything else its plain
// failure. The platform has no log of its own, so the boundary reports what it
// caught only through the reporter the caller passes; the layers above pass
// the agent's LogError through BoundaryLog.
#ifndef FW_PLATFORM_C_BOUNDARY_HPP
#define FW_PLATFORM_C_BOUNDARY_HPP

#include <exception>
#include <new>
#include <utility>

namespace fw {

// What the boundary caught.
enum class Caught {
    kOutOfMemory,  // std::bad_alloc
    kOther,        // any other exception
};

// The reporter of calls that log nothing.
struct SilentBoundary {
    void operator()(Caught, const char *) const noexcept {}
};

// Reports a caught exception with a printf-style log call (the agent's
// LogError): the out-of-memory text for std::bad_alloc, the other text for
// anything else. The texts are whole records, line end included; the other
// text may hold one %s for the exception's own description.
struct BoundaryLog {
    int (*log)(const char *format, ...) = nullptr;
    const char *outOfMemory = "Unable to allocate memory\n";
    const char *other = "Unexpected failure\n";

    void operator()(Caught caught, const char *what) const noexcept {
        if (log == nullptr) {
            return;
        }
        if (caught == Caught::kOutOfMemory) {
            log("%s", outOfMemory);
        } else {
            log(other, what);
        }
    }
};

namespace detail {

inline thread_local unsigned long t_allocationFailures = 0;

}  // namespace detail

// How often memory ran out on the calling thread in a way the call that met
// it absorbed: a boundary caught std::bad_alloc, or the call noted it. A
// caller of several calls that each carry on past a failure (a start-up)
// compares the count before and after to tell whether one of them lost
// something to it.
inline unsigned long AllocationFailuresSeen() noexcept {
    return detail::t_allocationFailures;
}

// Counts an allocation failure that a call absorbs without an exception.
inline void NoteAllocationFailure() noexcept {
    ++detail::t_allocationFailures;
}

namespace detail {

// Runs body; on an exception hands report what was caught and returns false.
template <class Body, class Report>
bool RunCatching(Body &&body, Report &&report) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::bad_alloc &caught) {
        NoteAllocationFailure();
        report(Caught::kOutOfMemory, caught.what());
    } catch (const std::exception &caught) {
        report(Caught::kOther, caught.what());
    } catch (...) {
        report(Caught::kOther, "unknown exception");
    }
    return false;
}

}  // namespace detail

// The result of body, or failureResult when body throws (after report was told
// what it threw). report is any callable taking (Caught, const char *what); it
// comes before body so that a long body stays the last argument.
template <class Result, class Report, class Body>
Result Guarded(Result failureResult, Report &&report, Body &&body) noexcept {
    Result result = failureResult;
    if (!detail::RunCatching([&] { result = std::forward<Body>(body)(); },
                             std::forward<Report>(report))) {
        return failureResult;
    }
    return result;
}

// Guarded reporting nothing.
template <class Result, class Body>
Result Guarded(Result failureResult, Body &&body) noexcept {
    return Guarded(failureResult, SilentBoundary{}, std::forward<Body>(body));
}

// Guarded for a call without a result: what body throws is reported and
// stops there.
template <class Report, class Body>
void GuardedVoid(Report &&report, Body &&body) noexcept {
    detail::RunCatching(std::forward<Body>(body), std::forward<Report>(report));
}

template <class Body>
void GuardedVoid(Body &&body) noexcept {
    GuardedVoid(SilentBoundary{}, std::forward<Body>(body));
}

}  // namespace fw

#endif
