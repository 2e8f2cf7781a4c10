// Runs short of memory: for the first record, for a later one, on a thread
// that reads for the run, and for the rows.
//
// A test program of its own (test_allocation): the operator new below takes
// the place of the library's for the whole program it is linked into, and
// the other tests are not to run through it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include <QApplication>
#include <QWidget>

#include "Fixtures.h"
#include "Input.h"
#include "analysis/Run.h"
#include "platform/DirReadAhead.h"
#include "platform/Directory.h"
#include "platform/PagesAhead.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {
// When not 0, the next allocation of exactly this many bytes fails, once
// GFailSkip of them have been let through, and only on a thread named
// GFailThread when that is set. Every thread allocates through here, the
// analysis's workers too.
std::atomic<std::size_t> GFailSize{0};
std::atomic<int> GFailSkip{0};
std::atomic<const char*> GFailThread{nullptr};

// When not 0, an allocation of exactly this many bytes on the thread that
// makes memory ready ahead (TBlocksAhead) waits until GPagesHeld is cleared,
// as a thread that the system makes wait for memory; allocations of that
// size on GWindowThread are counted meanwhile.
std::atomic<std::size_t> GHoldSize{0};
std::atomic<bool> GPagesHeld{false};
std::atomic<bool> GPagesWaiting{false};
std::atomic<int> GWindowBlocksWhileWaiting{0};
std::atomic<bool> GCountWindowBlocks{false};
pthread_t GWindowThread;

bool ThreadNamed(const char* Name) {
    char own[16] = {};
    return pthread_getname_np(pthread_self(), own, sizeof own) == 0 && std::strcmp(own, Name) == 0;
}

void HoldPagesThread(std::size_t Size) {
    if (GHoldSize.load() == 0 || Size != GHoldSize.load()) return;
    if (pthread_equal(pthread_self(), GWindowThread)) {
        if (GCountWindowBlocks.load()) GWindowBlocksWhileWaiting.fetch_add(1);
        return;
    }
    if (!ThreadNamed(TBlocksAhead::ThreadName)) return;
    // Held for a few seconds at most: a test that fails is not to hang on
    // a thread that the list emptied waits for.
    for (int step = 0; GPagesHeld.load() && step < 5000; ++step) {
        GPagesWaiting.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    GPagesWaiting.store(false);
    GPagesWaiting.notify_all();
}

bool OnFailingThread() {
    const char* name = GFailThread.load();
    if (!name) return true;
    char own[16] = {};
    return pthread_getname_np(pthread_self(), own, sizeof own) == 0 && std::strcmp(own, name) == 0;
}
}  // namespace

void* operator new(std::size_t Size) {
    std::size_t failing = GFailSize.load();
    if (failing != 0 && Size == failing && OnFailingThread()) {
        if (GFailSkip.load() > 0)
            GFailSkip.fetch_sub(1);
        else if (GFailSize.compare_exchange_strong(failing, 0))
            throw std::bad_alloc();
    }
    HoldPagesThread(Size);
    if (void* p = std::malloc(Size ? Size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}
// The library's forms that do not throw come from the same heap.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    HoldPagesThread(Size);
    return std::malloc(Size ? Size : 1);
}
void operator delete(void* P, const std::nothrow_t&) noexcept {
    std::free(P);
}

TEST(AllocationTest, AFirstRecordThatCannotBeMadeEndsTheRunWithItsMessage) {
    TTempTree tree;
    tree.Dir("a");
    TMainFormFixture form;
    TMessageRecorder messages;
    form->DiskUsage(tree.Root());  // a list to be emptied
    ASSERT_EQ(form->FDirList->Count(), 2);
    form->DiskSizeLabel->SetCaption("old size");
    form->DUProgressLabel->SetCaption("old progress");
    form->DUProgressLabel->SetVisible(false);
    form->AnalysisLabel->SetCaption("old analysis");
    form->DUGauge->SetMaxValue(10);
    form->DUGauge->SetProgress(6);
    TDispatchHook hook;
    // The list emptied gave back every record's slab: the first record needs
    // a new one.
    GFailSize = RecordSlabBytes;
    form->DiskUsage(tree.Root());
    EXPECT_EQ(GFailSize.load(), 0u);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Caption, "Warning");
    EXPECT_EQ(messages.Messages[0].Text, "Memory allocation error");
    EXPECT_EQ(messages.Messages[0].Type, mtWarning);
    EXPECT_EQ(form->FDirList->Count(), 0);
    EXPECT_EQ(hook.Calls, 0);
    EXPECT_EQ(form->DUGauge->Progress(), 6);
    EXPECT_FALSE(form->DUProgressLabel->Visible());
    EXPECT_EQ(form->DUProgressLabel->Caption(), "old progress");
    EXPECT_EQ(form->AnalysisLabel->Caption(), "old analysis");
    EXPECT_EQ(form->DiskSizeLabel->Caption(), "old size");
}

// The same run started with the mouse: the window shows the message's ending
// and is idle again, with its progress display as it was.
// The window shown, with Tree open in its directory list.
void ShowOver(const TTempTree& Tree, TMainFormFixture& Form) {
    Form->DUListBox->SetDirectory(Tree.Root());
    Form->Show();
    QApplication::processEvents();
}

TEST(AllocationTest, AFirstRecordThatCannotBeMadeLeavesTheWindowIdle) {
    TTempTree tree;
    tree.Dir("a");
    TTempTree start;
    ASSERT_TRUE(SetCurrentDir(start.Root()));
    TMainFormFixture form;
    ShowOver(tree, form);
    TMessageRecorder messages;
    form->DiskSizeLabel->SetCaption("old size");
    form->DUProgressLabel->SetCaption("old progress");
    form->AnalysisLabel->SetCaption("old analysis");
    form->DUGauge->SetMaxValue(10);
    form->DUGauge->SetProgress(6);
    TDispatchHook hook;
    // The list emptied gave back every record's slab: the first record needs
    // a new one.
    GFailSize = RecordSlabBytes;
    Input::Click(form->DiskUsageBtn->Widget());
    GFailSize = 0;
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Text, "Memory allocation error");
    EXPECT_EQ(hook.Calls, 0);
    EXPECT_EQ(form->FDirList->Count(), 0);
    EXPECT_EQ(form->DirSizeListBox->Count(), 0);
    // The progress display and the disk labels as they were.
    EXPECT_EQ(form->DUGauge->PercentDone(), 60);
    EXPECT_FALSE(Input::Seen(form->DUProgressLabel));
    EXPECT_FALSE(Input::Seen(form->AnalysisLabel));
    EXPECT_EQ(Input::TextOf(form->DUProgressLabel), "old progress");
    EXPECT_EQ(Input::TextOf(form->DiskSizeLabel), "old size");
    // Idle again, the Results tab offered, the start-up directory current.
    EXPECT_TRUE(form->DiskUsageBtn->Widget()->isEnabled());
    EXPECT_FALSE(form->CancelBtn->Widget()->isEnabled());
    EXPECT_TRUE(form->CloseBtn->Widget()->isEnabled());
    EXPECT_TRUE(Input::TabShown(form->PageControl, 1));
    EXPECT_EQ(Input::AppCursor(), Qt::ArrowCursor);
    EXPECT_EQ(GetCurrentDir(), start.Root());
}

// Memory that runs short anywhere later in a run started with the mouse
// ends it with the same message: no result shown, nothing of the run left on
// the Analyze page, the window idle, and the next run reads the whole tree.
TEST(AllocationTest, MemoryShortAnywhereInARunEndsItWithTheMessageAndTheWindowIdle) {
    TTempTree tree;
    constexpr int dirs = int(TDirData::RecordsPerSlab) + 88;
    for (int k = 0; k < dirs; ++k) tree.File(Numbered("d", k) + "/f", 3);
    struct TCase {
        const char* Name;
        std::size_t Size;
        int Skip;
        const char* Thread;
        int Threads;
    };
    const TCase cases[] = {
        // The records come in slabs: the walk's second slab.
        {"a record of the walk", RecordSlabBytes, 1, nullptr, 0},
        // Every reading thread takes a buffer for its listings first.
        {"a thread that reads, all threads", DirBufferSize, 0, TDirReadAhead::WorkerName, 0},
        {"a thread that reads, one thread", DirBufferSize, 0, TDirReadAhead::WorkerName, 1},
        // The rows' offsets, one for each of the list's records.
        {"the rows", std::size_t(dirs + 1) * sizeof(std::uint32_t), 0, nullptr, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetAnalysisThreads(c.Threads);
        TTempTree start;
        ASSERT_TRUE(SetCurrentDir(start.Root()));
        TMainFormFixture form;
        ShowOver(tree, form);
        TMessageRecorder messages;
        GFailThread = c.Thread;
        GFailSkip = c.Skip;
        GFailSize = c.Size;
        Input::Click(form->DiskUsageBtn->Widget());
        const bool failed = GFailSize.load() == 0;
        GFailSize = 0;
        GFailThread = nullptr;
        ASSERT_TRUE(failed) << "no allocation of that size was made";
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_EQ(messages.Messages[0].Caption, "Warning");
        EXPECT_EQ(messages.Messages[0].Text, "Memory allocation error");
        EXPECT_EQ(form->FDirList->Count(), 0);
        EXPECT_EQ(form->DirSizeListBox->Count(), 0);
        EXPECT_EQ(form->DUGauge->Progress(), 0);
        EXPECT_FALSE(Input::Seen(form->AnalysisLabel));
        EXPECT_EQ(Input::TextOf(form->ComputeLabel), "");
        EXPECT_TRUE(form->DiskUsageBtn->Widget()->isEnabled());
        EXPECT_FALSE(form->CancelBtn->Widget()->isEnabled());
        EXPECT_TRUE(form->CloseBtn->Widget()->isEnabled());
        EXPECT_EQ(Input::AppCursor(), Qt::ArrowCursor);
        EXPECT_EQ(GetCurrentDir(), start.Root());
        // Nothing is left of it: the next run reads every directory.
        messages.Messages.clear();
        Input::Click(form->DiskUsageBtn->Widget());
        EXPECT_TRUE(messages.Messages.empty());
        ASSERT_EQ(form->FDirList->Count(), dirs + 1);
        EXPECT_EQ(form->DirSizeListBox->Count(), dirs + 1);
        EXPECT_EQ(form->FDirList->Items(0)->TotalSize, 3 * dirs);
    }
    SetAnalysisThreads(0);
}

// A long list's record slabs are made ready on a thread of their own; while
// the system makes that thread wait for memory, the walk waits for it with
// the window answering, instead of taking a slab itself and waiting inside
// the system with the window stopped: a click on Cancel then ends the run,
// and once the thread goes on, the run ends with every directory.
TEST(AllocationTest, RecordsWhoseMemoryIsStillComingLeaveTheWindowAnswering) {
    // More directories than the slabs the window's thread takes itself.
    const std::size_t slab = RecordSlabBytes;
    const int perDir = 200, dirs = int((TDirData::SlabsAheadFrom + 8) * TDirData::RecordsPerSlab) / perDir + 1;
    TTempTree tree;
    for (int d = 0; d < dirs; ++d) {
        const std::string top = tree.Dir("d" + std::to_string(d));
        for (int k = 0; k < perDir; ++k) ASSERT_EQ(mkdir((top + "/s" + std::to_string(k)).c_str(), 0755), 0);
    }
    TMainFormFixture form;
    form->DUListBox->SetDirectory(tree.Root());
    form->Show();
    GWindowThread = pthread_self();
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel clicked meanwhile" : "the thread goes on");
        int dispatchesWhileWaiting = 0;
        bool held = false;
        GWindowBlocksWhileWaiting = 0;
        GHoldSize = slab;
        Application->DispatchObserver = [&] {
            // Held from the walk's first dispatch on, once the list before
            // it has gone.
            if (!held && form->AnalysisLabel->Caption() == "Reading:") GPagesHeld = held = true;
            if (!GPagesWaiting.load()) return;
            // From the first dispatch the walk makes while the thread waits on.
            GCountWindowBlocks = true;
            if (++dispatchesWhileWaiting != 20) return;
            // Taken in this very dispatch; the thread may go on meanwhile
            // (the list emptied waits for it).
            if (cancel) Input::PostClick(form->CancelBtn->Widget());
            GPagesHeld = false;
        };
        Input::Click(form->DiskUsageBtn->Widget());
        Application->DispatchObserver = nullptr;
        GCountWindowBlocks = false;
        GPagesHeld = false;
        // Woken as the thread goes on (within the few seconds of its hold).
        GPagesWaiting.wait(true);
        GHoldSize = 0;
        EXPECT_GE(dispatchesWhileWaiting, 20);
        EXPECT_EQ(GWindowBlocksWhileWaiting.load(), 0);
        EXPECT_EQ(form->FDirList->Count(), cancel ? 0 : 1 + dirs + dirs * perDir);
        EXPECT_EQ(form->DUGauge->Progress(), 0);
        EXPECT_EQ(form->AnalysisLabel->Caption(), "");
    }
}
