/*
 * The start-up code: the arguments and environment reach wmain word for word and
 * losslessly, signal state is reset, and wmain's result is the exit code.
 */
#include "e2e/debug_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;

TEST(DebugStartupE2E, ArgumentsArriveUnsplitUnexpandedAndLossless)
{
    quortest::debug_launch l;
    l.args = {"args", "a b", "*", "\xc3\xa9", "\xff", "\xf0\x9f\x98\x80", ""};
    l.env = {{"DBGDEMO_VALUE", "x\xe9"}};
    auto r = quortest::run_debug(quortest::tool("dbgdemo"), l);
    EXPECT_EQ(r.out, "0061 0020 0062\n"
                     "002a\n"
                     "00e9\n"
                     "dcff\n"
                     "d83d de00\n"
                     "\n"
                     "argv[argc]=null\n"
                     "0078 dce9\n");
}

TEST(DebugStartupE2E, InheritedSignalStateIsReset)
{
    quortest::debug_launch l;
    l.args = {"sigstate"};
    l.hostile_signals = true;
    auto r = quortest::run_debug(quortest::tool("dbgdemo"), l);
    EXPECT_THAT(quortest::answers(r), ElementsAre("chld=dfl mask=empty"));
}

TEST(DebugStartupE2E, ReturnOfWmainIsTheExitCode)
{
    EXPECT_EQ(quortest::demo({"exit:0"}).code(), 0);
    EXPECT_EQ(quortest::demo({"exit:42"}).code(), 42);
    EXPECT_EQ(quortest::demo({"exit:300"}).code(), 300 & 0xff);
    /* The return goes through the runtime's exit: atexit handlers run. */
    auto r = quortest::demo({"atexit", "exit:3"});
    EXPECT_THAT(quortest::answers(r), ElementsAre("atexit ran"));
    EXPECT_EQ(r.code(), 3);
}
