/*
 * Counts the cores open to the process and keeps the shared state behind LetGoAside. BeginLetGo
 * raises Pending before the helper thread is started, and EndLetGo lowers it once the thing is
 * gone or no thread could start. WaitLetGoAside sleeps on that count until it is back at zero.
 */
#include "platform/Threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/NeverDestroyed.h"

namespace {

struct TLettingGo {
    std::mutex Lock;
    std::condition_variable Gone;
    long Pending = 0;
    std::atomic<bool> Always{false};
    std::function<void()> Hold;  // under Lock
};

// Never destroyed: a thread may still let something go during the exit.
TLettingGo& LettingGo() {
    static TNeverDestroyed<TLettingGo> lettingGo;
    return *lettingGo;
}

}  // namespace

int CoresAvailable() {
    int cores = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    const int machine = int(std::thread::hardware_concurrency());
    // Either count may be missing: hardware_concurrency gives 0 when it does not know, and a
    // failed affinity call leaves cores at 0. A mask of 4 cores on a machine of 16 gives 4.
    if (machine > 0 && (cores <= 0 || machine < cores)) cores = machine;
    return std::max(cores, 1);
}

void WaitLetGoAside() {
    TLettingGo& lettingGo = LettingGo();
    std::unique_lock<std::mutex> lock(lettingGo.Lock);
    lettingGo.Gone.wait(lock, [&] { return lettingGo.Pending == 0; });
}

void LetGoAsideAlways(bool Always) {
    LettingGo().Always.store(Always);
}

void HoldLetGoAside(std::function<void()> Hold) {
    TLettingGo& lettingGo = LettingGo();
    std::lock_guard<std::mutex> lock(lettingGo.Lock);
    lettingGo.Hold = std::move(Hold);
}

namespace ThreadsDetail {

bool Always() {
    return LettingGo().Always.load(std::memory_order_relaxed);
}

void BeginLetGo() {
    TLettingGo& lettingGo = LettingGo();
    std::lock_guard<std::mutex> lock(lettingGo.Lock);
    ++lettingGo.Pending;
}

void EndLetGo() {
    TLettingGo& lettingGo = LettingGo();
    std::lock_guard<std::mutex> lock(lettingGo.Lock);
    if (--lettingGo.Pending == 0) lettingGo.Gone.notify_all();
}

void Started() {
    pthread_setname_np(pthread_self(), "quorbit-aside");
    TLettingGo& lettingGo = LettingGo();
    std::function<void()> hold;
    {
        std::lock_guard<std::mutex> lock(lettingGo.Lock);
        // Copied under the lock but called after it is released, so a hold that blocks does not
        // stop other threads in BeginLetGo, EndLetGo or WaitLetGoAside.
        hold = lettingGo.Hold;
    }
    if (hold) hold();
}

}  // namespace ThreadsDetail
