// The window over a share that lists a directory a few entries at a time, as
// network shares and FUSE servers do: a run started with a click finds every
// directory once, with its exact sizes, on one thread and on several. The
// share is aborted in teardown whatever happened.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Input.h"
#include "ShareWindow.h"
#include "platform/DirSearch.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

namespace {

class ShortReadsTest : public TShareWindowTest {};

struct TFound {
    std::string Path;
    std::int64_t OwnSize;
    std::int64_t TotalSize;
    std::int32_t SubDirCount;
    auto operator<=>(const TFound&) const = default;
};

// The records of Expected that Found lacks, and those it has that Expected
// does not (a few of each), both sorted; "" when they are the same.
std::string Differences(const std::vector<TFound>& Found, const std::vector<TFound>& Expected) {
    std::vector<TFound> missing, extra;
    std::set_difference(Expected.begin(), Expected.end(), Found.begin(), Found.end(), std::back_inserter(missing));
    std::set_difference(Found.begin(), Found.end(), Expected.begin(), Expected.end(), std::back_inserter(extra));
    std::ostringstream out;
    auto some = [&](const char* What, const std::vector<TFound>& Records) {
        if (Records.empty()) return;
        out << Records.size() << " " << What << ":";
        for (std::size_t k = 0; k < std::min<std::size_t>(Records.size(), 4); ++k)
            out << " [" << Records[k].Path << " own " << Records[k].OwnSize << " total " << Records[k].TotalSize
                << " below " << Records[k].SubDirCount << "]";
        out << "\n";
    };
    some("missing or wrong", missing);
    some("not expected", extra);
    return out.str();
}

// Three ordinary directories of one 1000-byte file each, and a directory of
// 2 x Wide entries, read three entries at a time: Wide subdirectories of one
// 1000-byte file each, between which lie files of 1, 2 ... Wide bytes. The
// listings give the entries' types, or leave them unknown.
TEST_F(ShortReadsTest, ARunFindsEveryDirectoryWithItsExactSizesOnOneThreadAndOnSeveral) {
    constexpr int Wide = 2000;
    const std::int64_t gs = std::int64_t(Wide) * (Wide + 1) / 2;
    struct {
        const char* Name;
        std::vector<std::string> Args;
    } kinds[] = {{"types given", {}}, {"types unknown", {"--unknown-types"}}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        form.reset();
        std::vector<std::string> args = {"--wide", std::to_string(Wide), "--entries-per-read", "3"};
        args.insert(args.end(), kind.Args.begin(), kind.Args.end());
        Mount(args);
        if (!share->Mounted()) return;
        ASSERT_NO_FATAL_FAILURE(MakeWindow());

        const std::string root = share->MountPoint();
        std::vector<TFound> expected = {{root, 0, 3000 + Wide * 1000LL + gs, 4 + Wide},
                                        {root + "/wide", gs, Wide * 1000LL + gs, Wide}};
        for (int i = 0; i < 3; ++i) expected.push_back({root + "/" + Numbered("d", i), 1000, 1000, 0});
        for (int k = 0; k < Wide; ++k) expected.push_back({root + "/wide/" + Numbered("w", k), 1000, 1000, 0});
        std::sort(expected.begin(), expected.end());

        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads == 1 ? "one thread" : "four threads");
            SetAnalysisThreads(threads);
            F().DUListBox->SetDirectory(root);
            ASSERT_EQ(F().DUListBox->Directory(), root);
            Input::Click(W(F().DiskUsageBtn));

            EXPECT_TRUE(messages.Messages.empty());
            EXPECT_TRUE(F().TabSheet2->TabVisible());
            ASSERT_EQ(F().FSelectedDir, root);
            std::vector<TFound> found;
            for (int i = 0; i < F().FDirList->Count(); ++i) {
                const TDirData* d = F().FDirList->Items(i);
                found.push_back({std::string(d->Path.view()), d->OwnSize, d->TotalSize, d->SubDirCount});
            }
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found.size(), expected.size());
            EXPECT_EQ(Differences(found, expected), "");
            // One row a directory, its bars measured against the share's whole size.
            EXPECT_EQ(F().DirSizeListBox->Count(), int(expected.size()));
            EXPECT_EQ(F().FReferenceSize, expected.front().TotalSize);
        }

        // Opened in the directory list, the wide directory shows every one of
        // its subdirectories.
        F().DUListBox->SetDirectory(root + "/wide");
        ASSERT_EQ(F().DUListBox->Directory(), root + "/wide");
        std::vector<std::string> items = F().DUListBox->ItemPaths();
        items.erase(items.begin(), std::find(items.begin(), items.end(), root + "/wide") + 1);
        std::sort(items.begin(), items.end());
        std::vector<std::string> subdirectories;
        for (int k = 0; k < Wide; ++k) subdirectories.push_back(root + "/wide/" + Numbered("w", k));
        std::sort(subdirectories.begin(), subdirectories.end());
        EXPECT_EQ(items.size(), subdirectories.size());
        EXPECT_TRUE(items == subdirectories);
        F().DUListBox->SetDirectory(tree.Path("start"));
    }
}

// The file services' search of a directory read a few entries at a time,
// whose listing gives no types, gives every entry once, each with its size
// and whether it is a directory.
TEST_F(ShortReadsTest, TheDirectorySearchGivesEveryEntryOfAWideDirectory) {
    constexpr int Wide = 1500;
    Mount({"--wide", std::to_string(Wide), "--entries-per-read", "2", "--unknown-types"});
    if (!share->Mounted()) return;
    ASSERT_TRUE(SetCurrentDir(share->Path("wide")));
    struct {
        int Attr;
        int Entries;  // "." and ".." among them
        std::int64_t Size;
    } cases[] = {{faAnyFile, 2 * Wide + 2, std::int64_t(Wide) * (Wide + 1) / 2}, {faDirectory, 2 * Wide + 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Attr);
        std::vector<std::string> names;
        std::int64_t size = 0;
        int directories = 0;
        TSearchRec search;
        if (FindFirst("*.*", c.Attr, search) == 0) {
            do {
                names.push_back(search.Name);
                size += search.Size;
                if (search.Attr & faDirectory) ++directories;
            } while (FindNext(search) == 0);
        }
        FindClose(search);
        EXPECT_EQ(int(names.size()), c.Entries);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
        EXPECT_EQ(size, c.Size);
        EXPECT_EQ(directories, Wide + 2);
    }
}

}  // namespace
