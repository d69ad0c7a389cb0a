#pragma once
// The high-resolution counter: steady clock in nanoseconds.
#include <chrono>
#include <cstdint>

inline int64_t CounterNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
inline int64_t CounterFrequency() { return 1000000000; }
