/*
 * The debug runtime's binding: a shared object named ntdll.dll, preloaded into the demo,
 * takes over each entry point that it exports; without it the built-in ones serve; the
 * last error survives either way.
 */
#include "e2e/debug_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using quortest::answers;
using quortest::demo;
using quortest::first_tid;
using quortest::tool;
using testing::ElementsAre;

namespace {
quortest::program_result with_ntdll(const char *file, std::vector<std::string> args,
                           std::map<std::string, std::string> env = {})
{
    env["LD_PRELOAD"] = tool(file);
    return demo(std::move(args), std::move(env));
}
} // namespace

TEST(DebugBindingE2E, NtdllExportsTakeOverEveryEntryPoint)
{
    auto r = with_ntdll("ntdll.dll", {"setlasterror:1234", "trace:hi\n", "raw:plain\n",
                                      "wstr:41", "sprintf:3", "getlasterror"});
    /* Its channel flags turn trace on without QUORDEBUG; its header and output write. */
    EXPECT_EQ(r.err, "[ntdll 3 demo say]<hi\n>[ntdll 1 demo -]<plain\n>");
    std::string header = "[ntdll 3 demo say]";
    EXPECT_THAT(answers(r), ElementsAre(std::to_string(header.size() + 5),
                                        std::to_string(16 + 8), "nt(L\"A\")", "7", "1234"));
}

TEST(DebugBindingE2E, EachEntryPointIsBoundByItself)
{
    auto r = with_ntdll("ntdll-output-only.so", {"trace:t\n", "err:hi\n"});
    EXPECT_EQ(r.err, first_tid(r) + ":err:demo:say <hi\n>");
    EXPECT_EQ(answers(r)[0], "-1");
}

TEST(DebugBindingE2E, BuiltInHeaderFollowsThePlatformsChannelFlags)
{
    /* Only the flags come from ntdll.dll: trace is on for demo, timestamp and pid are off,
     * and QUORDEBUG is never read. */
    auto r = with_ntdll("ntdll-flags-only.so", {"trace:t\n", "warn:w\n"},
                        {{"QUORDEBUG", "-demo,+pid,+timestamp"}});
    std::string tid = first_tid(r);
    EXPECT_EQ(r.err, tid + ":trace:demo:say t\n" + tid + ":warn:demo:say w\n");
}

TEST(DebugBindingE2E, HelpersGiveValidTextWhenNoCopyCanBeMade)
{
    auto r = with_ntdll("ntdll-null-copy.so", {"wstr:41", "sprintf:3", "wnull"});
    EXPECT_THAT(answers(r), ElementsAre("(no memory)", "11", "(null)"));
}

TEST(DebugBindingE2E, BuiltInRuntimeKeepsTheLastError)
{
    /* Finding no ntdll.dll sets an error inside the binding; the caller never sees it. */
    auto r = demo({"setlasterror:1234", "err:e\n", "wstr:41", "getlasterror"});
    EXPECT_EQ(answers(r).back(), "1234");
    auto n = with_ntdll("ntdll-output-only.so", {"setlasterror:99", "err:e\n", "getlasterror"});
    EXPECT_EQ(answers(n).back(), "99");
}
