// failing_allocator.hpp - makes operator new fail on demand, so that tests
// can show what a call does when memory runs out. Link
// tests/support/failing_allocator.cpp into the suite: it replaces the global
// operator new and delete of the whole program.
#ifndef FW_TESTS_SUPPORT_FAILING_ALLOCATOR_HPP
#define FW_TESTS_SUPPORT_FAILING_ALLOCATOR_HPP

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

}  // namespace fw::test

#endif
