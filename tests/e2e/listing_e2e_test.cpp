/*
 * Kept listings and the lookups behind the search as a user meets them: a start under a
 * file-size limit goes on and leaves nothing behind in the cache; a folder that cannot be
 * read for want of memory stops the search with that message; a folder that may be
 * searched but not read still gives the program named exactly.
 */
#include "support/process_support.h"
#include "support/reachable_programs.h"
#include "support/run_program.h"
#include "support/settled.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

/* What a case changes in elvet's process before it starts. */
struct limits {
    rlim_t file_size = RLIM_INFINITY, address_space = RLIM_INFINITY;
    /* root runs it as nobody, from copies in `reachable` (nobody need not reach the build
     * tree: a clone in /root does not let it) */
    bool unprivileged = false;
    std::string reachable;
};

quortest::program_result run_elvet(const std::vector<std::string> &args,
                                   const std::vector<std::string> &env, limits l)
{
    quortest::program_run run;
    if (l.unprivileged) {
        quortest::reachable_programs programs(l.reachable);
        EXPECT_TRUE(programs.error.empty()) << programs.error;
        run.program = programs.elvet();
    }
    run.args = args;
    run.env = env;
    run.in_child = [l] {
        struct rlimit f = {l.file_size, l.file_size}, as = {l.address_space, l.address_space};
        if ((l.file_size != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &f) != 0) ||
            (l.address_space != RLIM_INFINITY && setrlimit(RLIMIT_AS, &as) != 0))
            return false;
        return !l.unprivileged || geteuid() != 0 ||
               (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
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
    ASSERT_TRUE(quortest::wait_until_settled(tmp / "bin"));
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

/* A folder on PATH whose listing needs more memory than the limit leaves: elvet says so
 * and starts nothing, rather than the program of the same name in the next folder. */
TEST(ListingE2E, AFolderThatCannotBeListedForWantOfMemoryEndsTheSearch)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime cannot live under an address-space limit";
#endif
    quortest::temp_dir tmp;
    ASSERT_FALSE(tmp.path.empty());
    ASSERT_EQ(mkdir((tmp / "big").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp / "ok").c_str(), 0755), 0);
    /* 20,000 names of 200 bytes: 4 MB of names to hold, more than the margin below. */
    for (int i = 0; i < 20000; i++) {
        std::string name = tmp / "big/" + std::to_string(i) + std::string(200, 'n');
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    quortest::write_file(tmp / "big/progA", "#!/bin/sh\nexit 6\n", 0755);
    quortest::write_file(tmp / "ok/progA", "#!/bin/sh\nexit 7\n", 0755);
    const std::vector<std::string> args = {"/wait", "/b", "progA"};

    /* The smallest limit, in steps of a megabyte, under which the program starts from a
     * small folder; a megabyte more leaves no room for the big folder's names. */
    limits limits;
    rlim_t mib = 2;
    for (; mib <= 64; mib++) {
        limits.address_space = mib << 20;
        if (run_elvet(args, {"PATH=" + tmp.path + "/ok"}, limits).code() == 7)
            break;
    }
    ASSERT_LE(mib, 64u) << "the program never ran";
    limits.address_space = (mib + 1) << 20;
    quortest::program_result r =
        run_elvet(args, {"PATH=" + tmp.path + "/big:" + tmp.path + "/ok"}, limits);
    EXPECT_EQ(r.code(), 1) << "limit " << mib + 1 << " MiB: " << r.out << r.err;
    EXPECT_NE(r.out.find("Application could not be started"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("There is not enough memory to complete this operation."), std::string::npos)
        << r.out;
    /* With room enough, the big folder's program is the one that runs. */
    limits.address_space = RLIM_INFINITY;
    EXPECT_EQ(run_elvet(args, {"PATH=" + tmp.path + "/big:" + tmp.path + "/ok"}, limits).code(), 6);
}

/* A PATH folder of mode 311 may be searched but not read: the program named exactly is
 * found there, as a Unix shell finds it, and one it lacks is looked for further on. */
TEST(ListingE2E, AFolderThatMayBeSearchedButNotReadGivesTheExactName)
{
    quortest::temp_dir tmp;
    ASSERT_FALSE(tmp.path.empty());
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp / "noread").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tmp / "ok").c_str(), 0755), 0);
    quortest::write_file(tmp / "noread/progB", "#!/bin/sh\nexit 3\n", 0755);
    quortest::write_file(tmp / "ok/progB", "#!/bin/sh\nexit 4\n", 0755);
    quortest::write_file(tmp / "ok/progC", "#!/bin/sh\nexit 5\n", 0755);
    ASSERT_EQ(chmod((tmp / "noread").c_str(), 0311), 0);
    limits limits;
    limits.unprivileged = true;
    ASSERT_EQ(mkdir((tmp / "elvet").c_str(), 0755), 0);
    limits.reachable = tmp / "elvet";
    const std::string path = "PATH=" + tmp.path + "/noread:" + tmp.path + "/ok";
    struct {
        const char *program;
        int code;
    } cases[] = {{"progB", 3}, {"progC", 5}};
    for (auto &c : cases) {
        quortest::program_result r = run_elvet({"/wait", "/b", c.program}, {path}, limits);
        EXPECT_EQ(r.code(), c.code) << c.program << ": " << r.out << r.err;
    }
}

} // namespace
