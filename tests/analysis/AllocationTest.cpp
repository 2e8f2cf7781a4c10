// Runs short of memory: for the first record, for a later one, on a thread
// that reads for the run, and for the rows.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <new>

#include <QApplication>
#include <QWidget>

#include "AnalysisSupport.h"
#include "Fixtures.h"
#include "Input.h"
#include "analysis/Run.h"
#include "platform/DirReadAhead.h"
#include "platform/Directory.h"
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
    GFailSize = TDirData::RecordsPerSlab * sizeof(TDirData);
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
    GFailSize = TDirData::RecordsPerSlab * sizeof(TDirData);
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
        {"a record of the walk", TDirData::RecordsPerSlab * sizeof(TDirData), 1, nullptr, 0},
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

