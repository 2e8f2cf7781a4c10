#include "platform/DiskCalls.h"

#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "platform/Forms.h"
#include "platform/NeverDestroyed.h"
#include "platform/Threads.h"

namespace {

struct TJob {
    std::function<void()> Call;
    std::function<void()> Answer;  // CallDiskSoon's, for a late answer
    std::mutex Lock;
    std::condition_variable Done;
    std::atomic<bool> Finished{false};
    bool OutOfMemory = false;  // the call ran out of memory (written before Finished)
};

struct TPool {
    std::mutex Lock;
    std::condition_variable Work;
    std::deque<std::shared_ptr<TJob>> Queue;
    int Threads = 0;
    int Idle = 0;
    int Spinning = 0;  // threads that look for the next call a moment before they sleep
    int Busy = 0;
    std::atomic<std::size_t> Queued{0};  // Queue.size(), for the spinning threads
    // Threads made before the latest EndIdleDiskThreads take no more calls.
    std::uint64_t Generation = 0;
    std::condition_variable Left;
};

// A run of calls (the lookups of an analysis) comes call after call: the
// disk thread looks for the next one a moment before it sleeps, and the
// asker for the answer before it sleeps, so that a call costs what its
// system call does rather than two wake-ups of sleeping threads.
constexpr auto ThreadSpin = std::chrono::microseconds(200);
constexpr auto AskerSpin = std::chrono::microseconds(50);

// Never destroyed: a disk thread may still wait on a disk when the program
// ends, and it reaches the pool when it comes back.
TPool& Pool() {
    static TNeverDestroyed<TPool> pool;
    return *pool;
}

std::atomic<int> GReadersLeft{0};
void (*GPump)(bool) = nullptr;
TDiskWaitScope* GScope = nullptr;

// Generation: the pool's when the thread was made (it may start running
// only after a later EndIdleDiskThreads, which must still end it).
void DiskThread(std::uint64_t Generation) {
    // A current directory of its own: a change of directory tried here
    // moves nothing else.
    (void)unshare(CLONE_FS);
    pthread_setname_np(pthread_self(), DiskThreadName);
    TPool& pool = Pool();
    std::unique_lock<std::mutex> lock(pool.Lock);
    const std::uint64_t generation = Generation;
    auto ended = [&] {
        if (generation == pool.Generation) return false;
        --pool.Threads;
        pool.Left.notify_all();
        return true;
    };
    while (true) {
        if (ended()) return;
        if (pool.Queue.empty()) {
            ++pool.Spinning;
            lock.unlock();
            SpinUntil([&] { return pool.Queued.load(std::memory_order_acquire) != 0; }, ThreadSpin);
            // The asker holds the lock only to queue the call.
            while (!lock.try_lock()) Pause();
            --pool.Spinning;
        }
        while (pool.Queue.empty()) {
            if (ended()) return;
            ++pool.Idle;
            pool.Work.wait(lock);
            --pool.Idle;
        }
        if (ended()) return;
        std::shared_ptr<TJob> job = std::move(pool.Queue.front());
        pool.Queue.pop_front();
        pool.Queued.store(pool.Queue.size(), std::memory_order_release);
        ++pool.Busy;
        lock.unlock();
        try {
            job->Call();
        } catch (const std::bad_alloc&) {
            job->OutOfMemory = true;
        } catch (...) {
            // A call that threw gave no result; its asker sees none.
        }
        // What the call holds goes here, not on the asker's thread.
        job->Call = nullptr;
        {
            std::lock_guard<std::mutex> done(job->Lock);
            job->Finished.store(true, std::memory_order_release);
        }
        job->Done.notify_all();
        if (job->Answer && QCoreApplication::instance())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [answer = std::move(job->Answer)] { Dispatch(answer, TCounted::Never); },
                Qt::QueuedConnection);
        job.reset();
        lock.lock();
        --pool.Busy;
    }
}

bool Submit(std::shared_ptr<TJob> Job) {
    TPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.Lock);
    // Once MaxDiskThreads are out, a call waits for one of them to come
    // back; its asker's wait bounds it as any other.
    if (int(pool.Queue.size()) >= pool.Idle + pool.Spinning && pool.Threads < MaxDiskThreads) {
        try {
            std::thread(DiskThread, pool.Generation).detach();
            ++pool.Threads;
        } catch (const std::system_error&) {
            if (pool.Threads == 0) return false;
        }
    }
    pool.Queue.push_back(std::move(Job));
    pool.Queued.store(pool.Queue.size(), std::memory_order_release);
    // A thread that looks for calls takes it without a wake-up.
    if (pool.Spinning == 0) pool.Work.notify_one();
    return true;
}

bool Answered(TJob& Job, std::chrono::milliseconds For) {
    std::unique_lock<std::mutex> lock(Job.Lock);
    return Job.Done.wait_for(lock, For, [&] { return Job.Finished.load(std::memory_order_relaxed); });
}

// Answered, looking for the answer a moment before the wait sleeps.
bool AnsweredSoon(TJob& Job, std::chrono::milliseconds For) {
    return SpinUntil([&] { return Job.Finished.load(std::memory_order_acquire); }, AskerSpin) || Answered(Job, For);
}

}  // namespace

void EndIdleDiskThreads() {
    TPool& pool = Pool();
    std::unique_lock<std::mutex> lock(pool.Lock);
    ++pool.Generation;
    pool.Work.notify_all();
    pool.Left.wait(lock, [&] { return pool.Idle == 0 && pool.Spinning == 0; });
}

namespace {
unsigned long GDiskCallsMade = 0;
}  // namespace

unsigned long DiskCallsMade() {
    return GDiskCallsMade;
}

bool CallDisk(std::function<void()> Call) {
    ++GDiskCallsMade;
    TDiskWaitScope* scope = TDiskWaitScope::Current();
    if (scope && scope->Abandoned()) return false;
    auto job = std::make_shared<TJob>();
    job->Call = std::move(Call);
    if (!Submit(job)) return false;
    // A disk that answers does so in microseconds: the window is not
    // dispatched for that.
    // A call that ran out of memory raises it where it was asked for.
    auto answer = [&] {
        if (job->OutOfMemory) throw std::bad_alloc();
        return true;
    };
    if (AnsweredSoon(*job, std::chrono::milliseconds(2))) return answer();
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        // The scope in force may change inside a dispatch: asked each time.
        scope = TDiskWaitScope::Current();
        if (scope) {
            if (scope->Abandoned()) return false;
        } else if (std::chrono::steady_clock::now() - start >= DiskAnswerBound) {
            return false;
        }
        if (GPump) GPump(scope != nullptr);
        if (scope && scope->Abandoned()) return false;
        if (Answered(*job, std::chrono::milliseconds(10))) return answer();
    }
}

bool CallDiskSoon(std::function<void()> Call, std::chrono::steady_clock::time_point Deadline,
                  std::function<void()> Late) {
    auto job = std::make_shared<TJob>();
    job->Call = std::move(Call);
    // Both the wait below and the answer run on the GUI thread, the answer
    // only once control is back in the event loop: it sees how the wait
    // ended.
    auto inTime = std::make_shared<bool>(false);
    job->Answer = [inTime, late = std::move(Late)] {
        if (!*inTime && late) late();
    };
    if (!Submit(job)) return false;
    std::unique_lock<std::mutex> lock(job->Lock);
    *inTime = job->Done.wait_until(lock, Deadline, [&] { return job->Finished.load(std::memory_order_relaxed); });
    return *inTime;
}

bool DiskWaitStep() {
    TDiskWaitScope* scope = TDiskWaitScope::Current();
    if (scope && scope->Abandoned()) return false;
    if (GPump) GPump(scope != nullptr);
    return !(scope && scope->Abandoned());
}

void SetDiskWaitPump(void (*Pump)(bool UserInput)) {
    GPump = Pump;
}

int ThreadsLeftOnDisk() {
    TPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.Lock);
    return pool.Busy + GReadersLeft.load();
}

void CountThreadLeftOnDisk(int Delta) {
    GReadersLeft.fetch_add(Delta);
}

// ---- scopes ---------------------------------------------------------------------------

TDiskWaitScope::TDiskWaitScope(std::function<bool()> Abandon) : FAbandon(std::move(Abandon)), FOuter(GScope) {
    GScope = this;
}

TDiskWaitScope::~TDiskWaitScope() {
    GScope = FOuter;
}

TDiskWaitScope* TDiskWaitScope::Current() {
    return GScope;
}

bool TDiskWaitScope::Abandoned() {
    return FAbandon && FAbandon();
}

THandlerWaits::THandlerWaits() : FOuter(GScope) {
    GScope = nullptr;
}

THandlerWaits::~THandlerWaits() {
    GScope = FOuter;
}
