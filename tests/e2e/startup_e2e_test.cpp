/*
 * The start-up code out of memory: arguments too large to convert under the address-space
 * limit end with the system's text and exit code 1, never with an abort; with room enough
 * the same command runs normally.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

TEST(StartupE2E, ConversionWithoutMemoryIsReportedNotAborted)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime cannot live under an address-space limit";
#endif
    /* 40 words of 120 KiB (exec takes at most 6 MiB): the conversion needs twice that
     * beyond what exec needed, so a band of limits megabytes wide lets the program start
     * but not convert its arguments. */
    std::vector<std::string> args = {"/bogus"};
    for (int i = 0; i < 40; i++)
        args.push_back(std::string(120 * 1024, 'a'));
    quortest::program_run run;
    run.args = args;
    run.env = {"PATH=/usr/bin:/bin"};

    bool reported = false, ran = false;
    for (rlim_t mib = 4; mib <= 256 && !ran; mib++) {
        run.in_child = [mib] {
            struct rlimit stack = {64ull << 20, 64ull << 20}; /* room for the arguments at exec */
            struct rlimit as = {mib << 20, mib << 20};
            setrlimit(RLIMIT_STACK, &stack);
            setrlimit(RLIMIT_AS, &as);
            return true;
        };
        quortest::program_result r = quortest::run_program(run);
        SCOPED_TRACE("limit " + std::to_string(mib) + " MiB");
        /* Below some limit exec itself fails (the kernel may kill the image); what must
         * never happen is an abort of the program. */
        ASSERT_FALSE(r.signalled() && WTERMSIG(r.status) == SIGABRT) << r.err;
        ASSERT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
        if (r.err == "There is not enough memory to complete this operation.\n") {
            EXPECT_EQ(r.code(), 1);
            EXPECT_EQ(r.out, "");
            reported = true;
        } else if (r.exited() && r.out.find("Usage") != std::string::npos) {
            ran = true;
        }
    }
    EXPECT_TRUE(reported) << "no limit let the program start but not convert";
    EXPECT_TRUE(ran) << "no limit let the program run";
}

} // namespace
