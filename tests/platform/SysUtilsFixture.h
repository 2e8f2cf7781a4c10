// What the tests of the file services share (CurrentDir.h, DirSearch.h,
// Drives.h, Refusals.h): a fixture that keeps the program's current
// directory and the refusals as they were, and the entries a search of the
// current directory yields. Declared here once for the whole test program:
// GoogleTest takes every test of a suite to share one fixture class, and the
// suites are kept under their names wherever their tests stand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "Fixtures.h"
#include "platform/SysUtils.h"

struct TFound {
    int Attr;
    std::int64_t Size;
};

// Every entry a search of the current directory yields, by name.
inline std::map<std::string, TFound> Search(int Mask) {
    std::map<std::string, TFound> found;
    TSearchRec f;
    if (FindFirst("*.*", Mask, f) == 0) {
        do found[f.Name] = {f.Attr, f.Size};
        while (FindNext(f) == 0);
    }
    FindClose(f);
    return found;
}

// Keeps the process's directory and the refusals as they were.
class SysUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { FStart = GetCurrentDir(); }
    void TearDown() override {
        FileServices::ClearRefusals();
        SetCurrentDir(FStart);
    }
    std::string FStart;
    TTempTree Tree;
};
