// The window over a FUSE share of the test's own, for the tests of a module:
// the share (tests/FuseShare.h) mounted on the folder "share" of a temporary
// tree, and the main window made and shown, started in its folder "start".
// Teardown closes the window, then aborts the share whatever happened, and
// puts the number of analysis threads back to its default.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "FuseShare.h"
#include "analysis/Run.h"
#include "platform/SysUtils.h"
#include "shell/Main.h"

class TShareWindowTest : public ::testing::Test {
protected:
    // Mounts the share with the server's options Args (a share mounted
    // before goes first); the test is skipped when it cannot be mounted,
    // and share->Mounted() says so to the test's own body.
    void Mount(std::vector<std::string> Args) {
        share.reset();
        share = std::make_unique<TFuseShare>(tree.Dir("share"), std::move(Args));
        if (!share->Mounted()) GTEST_SKIP() << share->Why();
    }
    void MakeWindow() {
        ASSERT_TRUE(SetCurrentDir(tree.Dir("start")));
        form = std::make_unique<TMainFormFixture>();
        F().Show();
        QApplication::processEvents();
    }
    void TearDown() override {
        form.reset();
        if (share) share->Abort();
        SetAnalysisThreads(0);
        QApplication::processEvents();
    }
    TMainForm& F() { return **form; }
    QWidget* W(TControl* Control) { return Control->Widget(); }

    TTempTree tree;
    std::unique_ptr<TFuseShare> share;
    std::unique_ptr<TMainFormFixture> form;
    TMessageRecorder messages;
};
