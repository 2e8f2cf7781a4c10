// What the analysis tests share: an independent measurement of a tree, made
// with plain readdir and lstat, and a window over a temporary tree. (The seam
// on the run's dispatches, TDispatchHook, is in Fixtures.h: the allocation
// tests use it too.)
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "analysis/Run.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

struct TRefDir {
    std::string Path;
    std::int64_t OwnSize = 0;
    std::int32_t SubDirCount = 0;
    std::int64_t TotalSize = 0;
};

namespace analysis_test {

inline void Visit(const std::string& Path, dev_t Dev, std::vector<TRefDir>& Out) {
    const std::size_t self = Out.size();
    Out.push_back({Path});
    std::vector<std::string> children;
    if (DIR* d = opendir(Path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string child = Path + (Path.back() == '/' ? "" : "/") + name;
            struct stat st;
            if (lstat(child.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (st.st_dev == Dev) children.push_back(child);
            } else {
                Out[self].OwnSize += st.st_size;
            }
        }
        closedir(d);
    }
    for (const std::string& child : children) Visit(child, Dev, Out);
    Out[self].SubDirCount = std::int32_t(Out.size() - self - 1);
    for (std::size_t k = self; k < Out.size(); ++k) Out[self].TotalSize += Out[k].OwnSize;
}

}  // namespace analysis_test

// Every directory below Root and Root itself, in pre-order with each
// directory's children in the order the directory lists them; symbolic links
// and directories on other volumes are not descended into.
inline std::vector<TRefDir> ReferenceWalk(const std::string& Root) {
    std::vector<TRefDir> out;
    struct stat st;
    if (lstat(Root.c_str(), &st) != 0) return out;
    analysis_test::Visit(Root, st.st_dev, out);
    return out;
}

inline std::vector<std::string> ListedPaths(const TMainForm& Form) {
    std::vector<std::string> paths;
    for (const TDirData* r : Form.FDirList->Raw()) paths.push_back(r->Path.str());
    return paths;
}

inline std::vector<std::string> RefPaths(const std::vector<TRefDir>& Ref, std::size_t From = 0) {
    std::vector<std::string> paths;
    for (std::size_t k = From; k < Ref.size(); ++k) paths.push_back(Ref[k].Path);
    return paths;
}

// The names a directory lists, in its order ("." and ".." left out).
inline std::vector<std::string> ListedNames(const std::string& Path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(Path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// What a cancel leaves on the Analyze page: the list empty, the three captions
// empty, the gauge at 0, the reading label still shown, and the progress label
// shown when the cancel came during the walk.
inline void ExpectCancelledState(const TMainForm& Form, bool ProgressLabelVisible) {
    EXPECT_EQ(Form.FDirList->Count(), 0);
    EXPECT_EQ(Form.AnalysisLabel->Caption(), "");
    EXPECT_EQ(Form.ComputeLabel->Caption(), "");
    EXPECT_EQ(Form.DUProgressLabel->Caption(), "");
    EXPECT_EQ(Form.DUGauge->Progress(), 0);
    EXPECT_TRUE(Form.AnalysisLabel->Visible());
    EXPECT_EQ(Form.DUProgressLabel->Visible(), ProgressLabelVisible);
}

// A window over a temporary tree that starts as the current directory; every
// refusal of the file services and the thread count are put back afterwards.
class TAnalysisTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SetCurrentDir(Tree.Root()));
        Form->FCancelled = false;
    }
    void TearDown() override {
        FileServices::ClearRefusals();
        SetAnalysisThreads(0);
    }
    TTempTree Tree;
    TMainFormFixture Form;
    TMessageRecorder Messages;
};
