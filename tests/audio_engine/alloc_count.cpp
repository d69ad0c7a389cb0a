// Replaces the global allocation functions to count allocations made inside the block step.
// A file of its own, so that no call site sees both its new and its delete inlined.
#include <atomic>
#include <cstdlib>
#include <new>

thread_local int inStep;
std::atomic<int> stepAllocations;

void *operator new(std::size_t size) {
    if (inStep) stepAllocations++;
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
