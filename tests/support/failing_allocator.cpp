#include "tests/support/failing_allocator.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_allowed{0};
std::atomic<long> g_failures{0};

void *Allocate(std::size_t size) noexcept {
    if (g_armed.load() && g_allowed.fetch_sub(1) <= 0) {
        g_failures.fetch_add(1);
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void *AllocateOrThrow(std::size_t size) {
    void *memory = Allocate(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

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
