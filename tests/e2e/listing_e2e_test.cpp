/*
 * Kept listings as a user meets them: a start under a file-size limit goes on and leaves
 * nothing behind in the cache.
 */
#include "support/process_support.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

/* What a case changes in elvet's process before it starts. */
struct limits {
    rlim_t file_size = RLIM_INFINITY, address_space = RLIM_INFINITY;
};

quortest::program_result run_elvet(const std::vector<std::string> &args,
                                   const std::vector<std::string> &env, limits l)
{
    quortest::program_run run;
    run.args = args;
    run.env = env;
    run.in_child = [l] {
        struct rlimit f = {l.file_size, l.file_size}, as = {l.address_space, l.address_space};
        if ((l.file_size != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &f) != 0) ||
            (l.address_space != RLIM_INFINITY && setrlimit(RLIMIT_AS, &as) != 0))
            return false;
        return true;
    };
    return quortest::run_program(run);
}

/* The names in a folder, "." and ".." left out; empty when it cannot be read. */
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

/* Waits until a listing of the folder read from now on may be kept (its last change lies
 * further back than a clock tick could hide). */
void wait_until_settled(const std::string &dir)
{
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
    bool whole_seconds = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0;
    long long add_ns = whole_seconds ? 2200000000LL : 150000000LL;
    struct timespec until = st.st_ctim;
    until.tv_sec += time_t(add_ns / 1000000000LL);
    until.tv_nsec += long(add_ns % 1000000000LL);
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

/* Under `ulimit -f 0` every cache write fails: the bare name's search (which keeps the
 * listings of the PATH folders) and a DOS name in another case (which keeps its folder's)
 * still start the program, and no file is left half-written. */
TEST(ListingE2E, AFileSizeLimitNeitherKillsTheStartNorLeavesATemporaryFile)
{
    quortest::temp_dir tmp;
    ASSERT_FALSE(tmp.path.empty());
    ASSERT_EQ(mkdir((tmp / "run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tmp / "bin").c_str(), 0755), 0);
    quortest::write_file(tmp / "bin/prog", "#!/bin/sh\nexit 5\n", 0755);
    wait_until_settled(tmp / "bin");
    std::string dos_in_other_case = quortest::z(tmp.path + "/BIN/PROG");

    struct {
        const char *what;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"bare name", {"/wait", "/b", "sh", "-c", "exit 4"}, 4},
        {"DOS name", {"/wait", "/b", dos_in_other_case}, 5},
    };
    limits limits;
    limits.file_size = 0;
    for (auto &c : cases) {
        quortest::program_result r = run_elvet(
            c.args, {"PATH=" + tmp.path + "/bin:/usr/bin:/bin", "XDG_RUNTIME_DIR=" + tmp.path + "/run"},
            limits);
        EXPECT_FALSE(r.signalled()) << c.what << ": signal " << WTERMSIG(r.status);
        EXPECT_EQ(r.code(), c.code) << c.what << ": " << r.out << r.err;
        EXPECT_EQ(r.out + r.err, "") << c.what;
        for (const std::string &n : names_in(tmp / "run/quor-listings"))
            EXPECT_EQ(n.find(".tmp"), std::string::npos) << c.what << ": " << n << " left behind";
    }
}

} // namespace
