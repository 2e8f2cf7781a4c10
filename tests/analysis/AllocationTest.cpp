// A run whose first record cannot be allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <QApplication>
#include <QWidget>

#include "AnalysisSupport.h"
#include "Fixtures.h"
#include "Input.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {
// When not 0, the next allocation of exactly this many bytes fails. Every
// thread allocates through here, the analysis's workers too.
std::atomic<std::size_t> GFailSize{0};
}  // namespace

void* operator new(std::size_t Size) {
    std::size_t failing = GFailSize.load();
    if (failing != 0 && Size == failing && GFailSize.compare_exchange_strong(failing, 0)) throw std::bad_alloc();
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
TEST(AllocationTest, AFirstRecordThatCannotBeMadeLeavesTheWindowIdle) {
    TTempTree tree;
    tree.Dir("a");
    TTempTree start;
    ASSERT_TRUE(SetCurrentDir(start.Root()));
    TMainFormFixture form;
    form->DUListBox->SetDirectory(tree.Root());
    form->Show();
    QApplication::processEvents();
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
