#include "platform/DiskCalls.h"

#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Forms.h"

namespace {

struct TJob {
    std::function<void()> Call;
    std::function<void()> Answer;  // CallDiskSoon's, for a late answer
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
};

struct TPool {
    std::mutex Lock;
    std::condition_variable Work;
    std::deque<std::shared_ptr<TJob>> Queue;
    int Threads = 0;
    int Idle = 0;
    int Busy = 0;
};

// Never destroyed: a disk thread may still wait on a disk when the program
// ends, and it reaches the pool when it comes back.
TPool& Pool() {
    static TPool* pool = new TPool;
    return *pool;
}

std::atomic<int> GReadersLeft{0};
void (*GPump)(bool) = nullptr;
TDiskWaitScope* GScope = nullptr;

void DiskThread() {
    // A current directory of its own: a change of directory tried here
    // moves nothing else.
    (void)unshare(CLONE_FS);
    pthread_setname_np(pthread_self(), DiskThreadName);
    TPool& pool = Pool();
    std::unique_lock<std::mutex> lock(pool.Lock);
    while (true) {
        while (pool.Queue.empty()) {
            ++pool.Idle;
            pool.Work.wait(lock);
            --pool.Idle;
        }
        std::shared_ptr<TJob> job = std::move(pool.Queue.front());
        pool.Queue.pop_front();
        ++pool.Busy;
        lock.unlock();
        try {
            job->Call();
        } catch (...) {
            // A call that threw gave no result; its asker sees none.
        }
        // What the call holds goes here, not on the asker's thread.
        job->Call = nullptr;
        {
            std::lock_guard<std::mutex> done(job->Lock);
            job->Finished = true;
        }
        job->Done.notify_all();
        if (job->Answer && QCoreApplication::instance())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [answer = std::move(job->Answer)] { Dispatch(answer, false); },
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
    if (int(pool.Queue.size()) >= pool.Idle && pool.Threads < MaxDiskThreads) {
        try {
            std::thread(DiskThread).detach();
            ++pool.Threads;
        } catch (const std::system_error&) {
            if (pool.Threads == 0) return false;
        }
    }
    pool.Queue.push_back(std::move(Job));
    pool.Work.notify_one();
    return true;
}

bool Answered(TJob& Job, std::chrono::milliseconds For) {
    std::unique_lock<std::mutex> lock(Job.Lock);
    return Job.Done.wait_for(lock, For, [&] { return Job.Finished; });
}

}  // namespace

bool CallDisk(std::function<void()> Call) {
    TDiskWaitScope* scope = TDiskWaitScope::Current();
    if (scope && scope->Abandoned()) return false;
    auto job = std::make_shared<TJob>();
    job->Call = std::move(Call);
    if (!Submit(job)) return false;
    // A disk that answers does so in microseconds: the window is not
    // dispatched for that.
    if (Answered(*job, std::chrono::milliseconds(2))) return true;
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
        if (Answered(*job, std::chrono::milliseconds(10))) return true;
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
    *inTime = job->Done.wait_until(lock, Deadline, [&] { return job->Finished; });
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
