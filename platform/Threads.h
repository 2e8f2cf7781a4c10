// Small things about threads: how many cores the process may run on, the
// pause of a thread that looks for something a moment before it sleeps, and
// large things let go of on a thread of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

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

// Destroys Thing, which holds about Bytes of memory, on a thread of its own
// and returns at once: for something whose memory takes a while to give
// back (an array of millions, or what a reader of a whole tree holds),
// which the window's thread need not wait for. Below LetGoAsideFrom bytes
// (a millisecond or so to give back, not worth a thread), and where no
// thread can be had, Thing goes here. Thing must need nothing of its
// owner's: it may go after its owner, and during the program's exit.
// WaitLetGoAside waits until nothing let go of is still going (what is let
// go of during the wait included): for one about to take as much memory, so
// that the two do not add up.
constexpr std::size_t LetGoAsideFrom = std::size_t(8) << 20;
void WaitLetGoAside();
// Test seams: while Always, anything goes aside, whatever its size; Hold,
// where set, is called on the thread before the thing goes.
void LetGoAsideAlways(bool Always);
void HoldLetGoAside(std::function<void()> Hold);
namespace ThreadsDetail {
bool Always();
void BeginLetGo();
void EndLetGo();
void Started();
}  // namespace ThreadsDetail
template <class T>
void LetGoAside(T Thing, std::size_t Bytes) {
    if (Bytes < LetGoAsideFrom && !ThreadsDetail::Always()) return;
    ThreadsDetail::BeginLetGo();
    try {
        std::thread([thing = std::move(Thing)]() mutable {
            ThreadsDetail::Started();
            { T gone = std::move(thing); }
            ThreadsDetail::EndLetGo();
        }).detach();
    } catch (const std::system_error&) {
        // Thing went with the thread that could not start.
        ThreadsDetail::EndLetGo();
    }
}
