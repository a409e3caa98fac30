/*
 * Tests fw::Guarded and fw::GuardedVoid, which run a body and turn any exception it throws into a
 * failure result plus one call to a reporter. The reporter is either a callable taking the
 * fw::Caught kind and a text, or an fw::BoundaryLog that writes through a printf-like function.
 * Record formats each such line into g_records, so a test can compare everything a log wrote.
 */
#include "platform/c_boundary.hpp"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_records;

int Record(const char *format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    g_records.emplace_back(text);
    return 0;
}

struct Thrown {};  // not derived from std::exception

TEST(CBoundaryTest, EachKindOfThrowBecomesTheFailureResultAndIsReported) {
    struct Case {
        const char *name;
        void (*body)();
        fw::Caught caught;
        const char *what;
    };
    // Each body throws a different kind. bad_alloc maps to kOutOfMemory and anything else to
    // kOther. The text is what(), or "unknown exception" when the thrown value is no
    // std::exception.
    const Case cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, fw::Caught::kOutOfMemory, "std::bad_alloc"},
        {"runtime_error", [] { throw std::runtime_error("torn"); }, fw::Caught::kOther, "torn"},
        {"not an exception", [] { throw Thrown(); }, fw::Caught::kOther, "unknown exception"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<fw::Caught, std::string>> reports;
        auto report = [&](fw::Caught caught, const char *what) {
            reports.emplace_back(caught, what);
        };
        // Guarded gives back the failure value -7 because the body throws before its return 1.
        // GuardedVoid then runs the same body, so exactly two reports are expected.
        EXPECT_EQ(-7, fw::Guarded(-7, report, [&] {
            c.body();
            return 1;
        }));
        fw::GuardedVoid(report, c.body);
        ASSERT_EQ(2u, reports.size());
        for (const auto &[caught, what] : reports) {
            EXPECT_EQ(c.caught, caught);
            EXPECT_EQ(c.what, what);
        }
    }
}

TEST(CBoundaryTest, ABodyThatReturnsGivesItsResultAndReportsNothing) {
    int reports = 0;
    auto report = [&](fw::Caught, const char *) { ++reports; };
    EXPECT_EQ(42, fw::Guarded(0, report, [] { return 42; }));
    const char *text = "kept";
    // Guarded also runs with no reporter and with a pointer result, returning the very pointer the
    // body gave.
    EXPECT_EQ(text, fw::Guarded(static_cast<const char *>(nullptr), [&] { return text; }));
    bool ran = false;
    fw::GuardedVoid(report, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(0, reports);
}

int ThrowOutOfMemory() {
    throw std::bad_alloc();
}

TEST(CBoundaryTest, TheLogReporterWritesTheCallersTexts) {
    g_records.clear();
    fw::BoundaryLog defaults{Record};
    // With only the log function set, BoundaryLog writes its default texts. The own texts replace
    // them, and the second one receives the exception's what() through %s.
    fw::Guarded(0, defaults, ThrowOutOfMemory);
    fw::Guarded(0, defaults, []() -> int { throw std::logic_error("x"); });
    fw::BoundaryLog own{Record, "MEMORY_ALLOCATION_FAILURE\n", "cannot read: %s\n"};
    fw::Guarded(0, own, ThrowOutOfMemory);
    fw::Guarded(0, own, []() -> int { throw std::logic_error("bad tag"); });
    // A text that looks like a format is written as it stands.
    fw::Guarded(0, fw::BoundaryLog{Record, "100%s\n"}, ThrowOutOfMemory);
    EXPECT_EQ((std::vector<std::string>{"Unable to allocate memory\n", "Unexpected failure\n",
                                        "MEMORY_ALLOCATION_FAILURE\n", "cannot read: bad tag\n",
                                        "100%s\n"}),
              g_records);
    // Without a log call nothing is written and the failure result still comes back.
    EXPECT_EQ(3, fw::Guarded(3, fw::BoundaryLog{}, ThrowOutOfMemory));
    EXPECT_EQ(5u, g_records.size());
}

}  // namespace
