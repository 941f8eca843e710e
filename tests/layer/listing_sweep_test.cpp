// The folder of kept listings stays small: what the sweep removes and keeps, the bound
// on its size with the oldest going first, when a write runs it, and a reader's use
// renewing a file's time.
#include "files/listing_cache.h"
#include "layer/kept_listings.h"
#include "layer/names_fixture.h"

#include <windows.h>

#include <dirent.h>
#include <set>

namespace {

class ListingSweep : public NamesTest {
protected:
    std::string cache;

    void SetUp() override
    {
        NamesTest::SetUp();
        mkdirs("run/quor-listings");
        ASSERT_EQ(chmod(path("run").c_str(), 0700), 0);
        ASSERT_EQ(chmod(path("run/quor-listings").c_str(), 0700), 0);
        set_env("XDG_RUNTIME_DIR", path("run"));
        cache = path("run/quor-listings/");
    }

    /* The cache file of the folder rel. */
    std::string file_of(const std::string &rel) const
    {
        return quortest::kept_listing_name(stat_of(rel));
    }
    /* A listing of the folder rel with count names, as a run would keep it. */
    std::string listing_of(const std::string &rel, int count = 3) const
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; i++)
            names.push_back("name-" + std::to_string(i) + "-of-a-folder");
        return quortest::kept_listing(path(rel), stat_of(rel), names);
    }
    void put(const std::string &name, const std::string &data, time_t age_seconds = 0) const
    {
        std::string file = cache + name;
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << file;
        ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
        set_age(name, age_seconds);
    }
    void set_age(const std::string &name, time_t age_seconds) const
    {
        struct timespec t[2];
        clock_gettime(CLOCK_REALTIME, &t[0]);
        t[0].tv_sec -= age_seconds;
        t[1] = t[0];
        ASSERT_EQ(utimensat(AT_FDCWD, (cache + name).c_str(), t, 0), 0) << name;
    }
    time_t age_of(const std::string &name) const
    {
        struct stat st;
        if (stat((cache + name).c_str(), &st) != 0)
            return -1;
        return time(nullptr) - st.st_mtim.tv_sec;
    }
    std::set<std::string> files() const
    {
        std::set<std::string> out;
        if (DIR *d = opendir(cache.c_str())) {
            while (struct dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    out.insert(e->d_name);
            closedir(d);
        }
        return out;
    }
    static struct timespec now()
    {
        struct timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        return t;
    }
};

TEST_F(ListingSweep, RemovesWhatIsGoneUnusedDamagedOrLeftAndKeepsTheRest)
{
    for (const char *d : {"bin", "gone", "moved", "old"})
        mkdirs(d);
    const std::string bin = file_of("bin"), gone = file_of("gone"), moved = file_of("moved"),
                      old = file_of("old");
    put(bin, listing_of("bin"), 6 * 24 * 3600);
    put(gone, listing_of("gone"));
    put(moved, listing_of("moved"));
    put(old, listing_of("old"), 8 * 24 * 3600);
    put("1-2", "quorlst3 but nothing after");
    put("1-3.tmp77.0", "a writer that died", 2 * 3600);
    put("1-4.tmp78.0", "a writer at work");
    put("notes", "not the cache's own", 30 * 24 * 3600);
    ASSERT_EQ(rmdir(path("gone").c_str()), 0);
    // A folder whose name now leads to another folder is gone as well.
    ASSERT_EQ(rename(path("moved").c_str(), path("elsewhere").c_str()), 0);
    mkdirs("moved");

    host::listing_cache::sweep(now());
    EXPECT_EQ(files(), (std::set<std::string>{bin, "1-4.tmp78.0", "notes"}));
}

TEST_F(ListingSweep, TheOldestGoWhileThereIsMoreThanSixteenMebibytes)
{
    mkdirs("bin");
    const std::string big = listing_of("bin", 40000);
    ASSERT_GT(big.size(), 1u << 20);
    const int count = 20; // well over the bound together
    for (int i = 0; i < count; i++)
        put("1-" + std::to_string(100 + i), big, time_t(3600 * (count - i))); // 1-100 oldest

    host::listing_cache::sweep(now());
    std::set<std::string> left = files();
    EXPECT_LE(left.size() * big.size(), size_t(host::listing_cache::max_total_bytes));
    EXPECT_GE((left.size() + 1) * big.size(), size_t(host::listing_cache::max_total_bytes) - (2u << 20))
        << "more went than the bound asks";
    for (int i = 0; i < count; i++) {
        std::string name = "1-" + std::to_string(100 + i);
        bool kept = left.count(name) != 0;
        EXPECT_EQ(kept, i >= count - int(left.size())) << name << ": the oldest go first";
    }
}

// A write sweeps only when the last sweep is an hour old or enough was written since;
// otherwise it leaves the folder as it is.
TEST_F(ListingSweep, AWriteSweepsOnlyWhenASweepIsDue)
{
    mkdirs("gone");
    const std::string gone = file_of("gone"), stale = gone;
    const struct {
        const char *what;
        time_t swept_age;
        size_t ledger;
        bool sweeps;
    } cases[] = {
        {"just swept, nothing written", 0, 0, false},
        {"just swept, 63 writes since", 0, 63, true},
        {"swept two hours ago", 2 * 3600, 0, true},
    };
    int round = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        put(".swept", "", c.swept_age);
        put(".ledger", std::string(c.ledger, '\0'));
        mkdirs("gone");
        put(gone, listing_of("gone"));
        ASSERT_EQ(rmdir(path("gone").c_str()), 0);
        // A write: a new settled folder listed for the first time.
        std::string dir = "bin" + std::to_string(round++);
        mkdirs(dir);
        touch(dir + "/tool.exe");
        wait_until_settled(dir);
        set_env("QUORDRIVE_T", path(dir));
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(u"T:\\tool.*", &data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FindClose(h);
        EXPECT_TRUE(files().count(file_of(dir))) << "the write itself";
        EXPECT_EQ(files().count(stale) == 0, c.sweeps);
    }
}

TEST_F(ListingSweep, AReadRenewsTheTimeOfAFileLastUsedOverAnHourAgo)
{
    mkdirs("bin");
    wait_until_settled("bin");
    const std::string name = file_of("bin");
    put(name, listing_of("bin"), 2 * 24 * 3600);
    ASSERT_TRUE(host::listing_cache::load(stat_of("bin")));
    EXPECT_LT(age_of(name), 60);
    set_age(name, 600); // used ten minutes ago: left alone
    ASSERT_TRUE(host::listing_cache::load(stat_of("bin")));
    EXPECT_GE(age_of(name), 590);
}

} // namespace
