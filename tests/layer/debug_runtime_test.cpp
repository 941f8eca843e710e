/*
 * The debug runtime in a real process: logging leaves errno as it found it, and the
 * shared state (first read of the options, the pool) holds up under many threads.
 */
#include "debug_internal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(DebugRuntime, LoggingKeepsErrno)
{
    /* The host logs a failure and then reports errno; a write to a closed standard error,
     * or the probe of an unreadable string, must not change what it reports. */
    __quor_debug_channel ch = {0xff, "errnokeep"};
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    fflush(stderr);
    int saved = dup(2);
    ASSERT_GE(saved, 0);
    close(2);

    errno = EMFILE;
    const char *bad = quor_dbgstr_w(static_cast<const WCHAR *>(page));
    int after_probe = errno;
    errno = EMFILE;
    int written = quor_dbg_log(__QUOR_DBCL_ERR, &ch, "f", "failed: %s %s\n", bad,
                               quor_dbg_sprintf("%d", 1));
    int after_log = errno;
    errno = ENOENT;
    bool on = __QUOR_IS_DEBUG_ON(ERR, &ch);
    int after_query = errno;

    dup2(saved, 2);
    close(saved);
    clearerr(stderr);
    munmap(page, 4096);
    EXPECT_STREQ(bad, "(invalid)");
    EXPECT_EQ(written, 0) << "nothing reaches a closed stream";
    EXPECT_TRUE(on);
    EXPECT_EQ(after_probe, EMFILE);
    EXPECT_EQ(after_log, EMFILE);
    EXPECT_EQ(after_query, ENOENT);
}

TEST(DebugRuntime, PoolCopiesFromManyThreadsAreEachFreedOnce)
{
    /* A copy is only safe until 32 more are made by any thread, so the threads do not read
     * theirs back; ASan catches a copy freed twice, LSan one that dropped out of the ring. */
    unsigned before = quor_dbg_pool_count();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; i++)
                (void)quor_dbg_sprintf("%d:%d", t, i);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(quor_dbg_pool_count() - before, 8u * 2000u);
    std::vector<const char *> slots;
    for (unsigned i = 0; i < 32; i++) {
        const char *s = quor_dbg_pool_slot(i);
        ASSERT_TRUE(s);
        for (const char *other : slots)
            EXPECT_NE(s, other);
        slots.push_back(s);
    }
}
