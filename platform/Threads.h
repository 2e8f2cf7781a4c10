// Small things about threads: how many cores the process may run on, and
// the pause of a thread that looks for something a moment before it sleeps.
#pragma once

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The cores the process may run on (its affinity, as `taskset` sets it, and
// no more than the machine has); at least 1.
int CoresAvailable();

// One step of a thread that spins: the core is told it waits.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Looks whether Ready for at most For, at every pause (the clock is read
// every 64); whether it became so.
template <class TReady>
bool SpinUntil(const TReady& Ready, std::chrono::microseconds For) {
    const auto until = std::chrono::steady_clock::now() + For;
    while (!Ready()) {
        for (int k = 0; k < 64; ++k) {
            Pause();
            if (Ready()) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return Ready();
    }
    return true;
}
