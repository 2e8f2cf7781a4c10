// What must outlive everything: made once, on the first call, with its
// arguments, and never destroyed, the program's exit included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include <unistd.h>

#include "platform/NeverDestroyed.h"

namespace {

// Ends the process with status 3 when it is destroyed.
struct TEndsTheProcessWhenDestroyed {
    explicit TEndsTheProcessWhenDestroyed(std::string Text) : FText(std::move(Text)) {}
    ~TEndsTheProcessWhenDestroyed() { _exit(3); }
    std::string FText;
};

TEndsTheProcessWhenDestroyed& Lasting() {
    static TNeverDestroyed<TEndsTheProcessWhenDestroyed> lasting("made once");
    return *lasting;
}

static_assert(std::is_trivially_destructible_v<TNeverDestroyed<TEndsTheProcessWhenDestroyed>>,
              "a static of it registers nothing to run at exit");

[[noreturn]] void ExitAfterUsingIt() {
    Lasting().FText += ", used";
    std::fprintf(stderr, "%s\n", Lasting().FText.c_str());
    std::exit(0);
}

TEST(NeverDestroyed, MadeOnceAndStillThereAfterTheExit) {
    EXPECT_EQ(&Lasting(), &Lasting());
    EXPECT_EQ(Lasting().FText, "made once");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitAfterUsingIt(), ::testing::ExitedWithCode(0), "made once, used");
}

}  // namespace
