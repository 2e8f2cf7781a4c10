// Test entry: the offscreen platform, one Qt application and the program's
// application and screen objects, as the program's own entry makes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Fixtures.h"
#include "TestEnvironment.h"
#include "platform/Forms.h"

int main(int argc, char** argv) {
    // Test discovery runs this binary at build time, without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    UsePrivateRuntimeDir();
    KeepDriveBoxesToTestVolumes();
    ::testing::InitGoogleTest(&argc, argv);
    Application->Initialize(argc, argv);
    int result = RUN_ALL_TESTS();
    Application->Finalize();
    return result;
}
