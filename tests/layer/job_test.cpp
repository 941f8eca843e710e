/* Job objects: kill-on-close kept by the watchdog when the owner closes the job, exits
 * or is killed; breakaway children live on; the watchdog holds none of the owner's
 * output. Owners that must die are forked from the test and killed by pid. */
#include "process/child_setup.h"
#include "text/text.h"
#include "process/child_start.h"
#include "support/process_support.h"
#include "testing_seam.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/kcmp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace quortest;

namespace {

/* The tests run outside elvet's folder: the watchdog is the one built beside it. */
const bool watchdog_set = (host::set_watchdog_program(QUOR_WATCHDOG), true);

std::u16string dos(const std::string &unix_name) { return u"\\\\?\\unix" + host::utf8_to_utf16(unix_name); }

/* Starts the recorder (with the environment as set) and returns its process handle. */
HANDLE start_recorder(PROCESS_INFORMATION *pi_out = nullptr)
{
    std::u16string app = dos(tool("recorder"));
    std::u16string line = u"\"" + app + u"\" ";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return nullptr;
    if (pi_out)
        *pi_out = pi;
    return pi.hProcess;
}

HANDLE job_with(DWORD limits)
{
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = limits;
    EXPECT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info));
    return job;
}

/* A process's oom_score_adj ("self" for the test), or INT_MIN when it cannot be read. */
int oom_score_adj(const std::string &pid)
{
    std::ifstream in("/proc/" + pid + "/oom_score_adj");
    int value = INT_MIN;
    in >> value;
    return value;
}

bool set_own_oom_score_adj(int value)
{
    std::ofstream out("/proc/self/oom_score_adj");
    out << value << std::flush;
    return bool(out);
}

/* The test's living children other than except, from /proc (ended ones that other tests
 * left unreaped do not count). */
std::vector<pid_t> children_except(pid_t except)
{
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *e = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0 || pid == except)
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat;
        std::getline(in, stat);
        size_t name_end = stat.rfind(')'); /* the name may hold blanks and parentheses */
        char state = 0;
        int ppid = 0;
        if (name_end != std::string::npos &&
            sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == getpid() && state != 'Z' && state != 'X')
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

const DWORD kill_on_close = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;

class Job : public ::testing::Test {
protected:
    temp_dir tmp;
    std::string out = tmp / "record";
    std::vector<int> watched; /* pidfds of processes to kill at the end, whatever happens */

    void SetUp() override
    {
        setenv("RECORDER_OUT", out.c_str(), 1);
        setenv("RECORDER_SLEEP", "60", 1);
    }
    void TearDown() override
    {
        for (int fd : watched) {
            kill_pidfd(fd);
            close(fd);
        }
        unsetenv("RECORDER_OUT");
        unsetenv("RECORDER_SLEEP");
        unsetenv("RECORDER_GRANDCHILD");
    }
    int watch(pid_t pid)
    {
        int fd = pidfd_of(pid);
        if (fd >= 0)
            watched.push_back(fd);
        return fd;
    }

    /* Forks an owner that starts the recorder in a job with these limits, reports the
     * recorder's pid, then waits to be killed. */
    pid_t fork_owner(DWORD limits, pid_t *member)
    {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0)
            return -1;
        pid_t owner = fork();
        if (owner == 0) {
            close(p[0]);
            PROCESS_INFORMATION pi{};
            HANDLE process = start_recorder(&pi);
            HANDLE job = job_with(limits);
            AssignProcessToJobObject(job, process);
            int pid = process ? static_cast<int>(pi.dwProcessId) : -1;
            if (write(p[1], &pid, sizeof pid) != sizeof pid)
                _exit(2);
            for (;;)
                pause();
        }
        close(p[1]);
        int pid = -1;
        if (read(p[0], &pid, sizeof pid) != sizeof pid)
            pid = -1;
        close(p[0]);
        *member = pid;
        return owner;
    }

    /* Reaps the test's children (the owner's orphans come to it, a subreaper) until one
     * other than these has ended: the watchdog, which has then done all it will do. */
    void wait_for_watchdog(std::initializer_list<pid_t> others)
    {
        for (;;) {
            int status;
            pid_t pid = waitpid(-1, &status, 0);
            if (pid == -1 && errno == EINTR)
                continue;
            ASSERT_GT(pid, 0) << "no watchdog came to the test";
            if (std::find(others.begin(), others.end(), pid) == others.end())
                return;
        }
    }

    void kill_owner(pid_t owner)
    {
        kill(owner, SIGKILL);
        int status;
        while (waitpid(owner, &status, 0) == -1 && errno == EINTR) {
        }
    }
};

TEST_F(Job, KilledOwnerTakesItsMemberAlongButNotTheMembersChildren)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    setenv("RECORDER_GRANDCHILD", "60", 1);
    pid_t member = -1;
    pid_t owner = fork_owner(kill_on_close, &member);
    ASSERT_GT(owner, 0);
    ASSERT_GT(member, 0);
    int member_fd = watch(member); /* still the owner's unreaped child: the pid is safe */
    record r = read_record(out);
    ASSERT_TRUE(r.ok);
    pid_t grandchild = std::stoi(r["grandchild"]);
    int grandchild_fd = watch(grandchild);
    ASSERT_GE(grandchild_fd, 0);

    /* The owner reported after the assignment: the watchdog exists. */
    EXPECT_FALSE(ended_within(member_fd, 0)) << "the member must run while the owner lives";
    kill_owner(owner);
    EXPECT_TRUE(ended_within(member_fd, 10000)) << "the member outlived its killed owner";
    wait_for_watchdog({member, grandchild});
    EXPECT_FALSE(ended_within(grandchild_fd, 0)) << "a breakaway child was killed";
}

/* An out-of-memory kill of the owner must leave the watchdog alive: the kernel ends every
 * process of the victim's memory, and those share one oom_score_adj. So raising the
 * owner's must leave the watchdog's as it was. */
TEST_F(Job, WatchdogHasMemoryOfItsOwn)
{
    const int original = oom_score_adj("self");
    ASSERT_NE(original, INT_MIN);
    if (original >= 1000)
        GTEST_SKIP() << "oom_score_adj is already at its highest; it cannot be raised";
    PROCESS_INFORMATION pi{};
    HANDLE process = start_recorder(&pi);
    ASSERT_NE(process, nullptr);
    pid_t member = static_cast<pid_t>(pi.dwProcessId);
    watch(member);
    HANDLE job = job_with(kill_on_close);
    ASSERT_TRUE(AssignProcessToJobObject(job, process));
    /* Until its exec the watchdog still runs in our memory. */
    ASSERT_TRUE(host::job_watchdog_started(job, 10000));

    std::vector<pid_t> others = children_except(member);
    ASSERT_EQ(others.size(), 1u) << "the watchdog should be our one child besides the member";
    pid_t watchdog = others[0]; /* our unreaped child: the pid cannot be reused */
    int watchdog_fd = watch(watchdog);
    ASSERT_GE(watchdog_fd, 0);
    const std::string wd = std::to_string(watchdog);
    EXPECT_EQ(oom_score_adj(wd), original) << "a fork starts with its parent's value";

    const int raised = original + 100 > 1000 ? 1000 : original + 100;
    ASSERT_TRUE(set_own_oom_score_adj(raised));
    EXPECT_EQ(oom_score_adj("self"), raised);
    EXPECT_EQ(oom_score_adj(wd), original)
        << "the watchdog shares the owner's memory and would die in its out-of-memory kill";
    /* Where the kernel lets us compare memories directly, it says the same. */
    long same = syscall(SYS_kcmp, getpid(), watchdog, KCMP_VM, 0, 0);
    if (same != -1) {
        EXPECT_NE(same, 0) << "the watchdog shares the owner's memory";
    }
    EXPECT_TRUE(set_own_oom_score_adj(original)) << "could not restore oom_score_adj";

    /* The watchdog still does its job, and is reaped here. */
    EXPECT_TRUE(CloseHandle(job));
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
    CloseHandle(process);
    EXPECT_TRUE(ended_within(watchdog_fd, 5000));
    int status;
    while (waitpid(watchdog, &status, 0) == -1 && errno == EINTR) {
    }
}

TEST_F(Job, WithoutTheLimitMembersOutliveTheOwner)
{
    pid_t member = -1;
    pid_t owner = fork_owner(JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK, &member);
    ASSERT_GT(owner, 0);
    ASSERT_GT(member, 0);
    int member_fd = watch(member);
    kill_owner(owner);
    /* Without the limit there is no watchdog: nothing is left that could end it. */
    EXPECT_FALSE(ended_within(member_fd, 0));
}

TEST_F(Job, ClosingTheJobEndsItsMembers)
{
    HANDLE process = start_recorder();
    ASSERT_NE(process, nullptr);
    HANDLE job = job_with(kill_on_close);
    EXPECT_TRUE(AssignProcessToJobObject(job, process));
    EXPECT_TRUE(AssignProcessToJobObject(job, process)); /* once is enough */
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(job));
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 128u + SIGKILL);
    CloseHandle(process);
}

/* The watchdog is made under whatever descriptor limit its owner has then; it makes room
 * for its members' pidfds itself, so members assigned after the owner raised its own limit
 * are ended too (a pidfd the watchdog cannot take would be dropped with its message). */
TEST_F(Job, MembersBeyondTheOwnersEarlierDescriptorLimitAreEndedToo)
{
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max < 256 || saved.rlim_cur < 256)
        GTEST_SKIP() << "the descriptor limit leaves no room for the case";
    std::vector<HANDLE> members;
    auto start = [&] {
        PROCESS_INFORMATION pi{};
        HANDLE h = start_recorder(&pi);
        if (h) {
            watch(static_cast<pid_t>(pi.dwProcessId)); /* ended at the end whatever happens */
            members.push_back(h);
        }
        return h != nullptr;
    };
    ASSERT_TRUE(start());
    struct rlimit low = {32, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    HANDLE job = job_with(kill_on_close);
    EXPECT_TRUE(AssignProcessToJobObject(job, members[0]));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(start());
        EXPECT_TRUE(AssignProcessToJobObject(job, members.back()));
    }
    EXPECT_TRUE(CloseHandle(job));
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(WaitForSingleObject(members[i], 10000), WAIT_OBJECT_0) << "member " << i;
        CloseHandle(members[i]);
    }
}

/* A failed assignment makes no member: a watchdog started later for another process
 * must not be sent the first one by its pid alone, which may name another process by
 * then. Here the first assignment finds no descriptors for the watchdog's socket. */
TEST_F(Job, AFailedAssignmentMakesNoMember)
{
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    PROCESS_INFORMATION first{}, second{};
    HANDLE outside = start_recorder(&first);
    ASSERT_NE(outside, nullptr);
    watch(static_cast<pid_t>(first.dwProcessId));
    HANDLE member = start_recorder(&second);
    ASSERT_NE(member, nullptr);
    watch(static_cast<pid_t>(second.dwProcessId));
    /* One watchdog started with descriptors to spare: the sanitizers check an object's
     * type through a pipe the first time they meet it. */
    HANDLE warm = job_with(kill_on_close);
    ASSERT_TRUE(AssignProcessToJobObject(warm, member));
    EXPECT_EQ(WaitForSingleObject(outside, 0), WAIT_TIMEOUT);

    HANDLE job = job_with(kill_on_close);
    int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    close(lowest);
    struct rlimit one_left = {static_cast<rlim_t>(lowest) + 1, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &one_left), 0);
    BOOL assigned = AssignProcessToJobObject(job, outside);
    DWORD error = GetLastError();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(assigned);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));

    EXPECT_TRUE(AssignProcessToJobObject(job, member));
    EXPECT_TRUE(CloseHandle(job)); /* synchronous: the watchdog has done its work */
    EXPECT_EQ(WaitForSingleObject(member, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(outside, 0), WAIT_TIMEOUT) << "the failed assignment made a member";
    CloseHandle(warm);
    CloseHandle(member);
    CloseHandle(outside);
}

TEST_F(Job, LimitsSetAfterAssignmentStillHold)
{
    HANDLE process = start_recorder();
    ASSERT_NE(process, nullptr);
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    EXPECT_TRUE(AssignProcessToJobObject(job, process));
    JOBOBJECT_BASIC_LIMIT_INFORMATION basic{};
    basic.LimitFlags = kill_on_close;
    EXPECT_TRUE(SetInformationJobObject(job, JobObjectBasicLimitInformation, &basic, sizeof basic));
    CloseHandle(job);
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
    CloseHandle(process);
}

TEST_F(Job, BadArgumentsAreRefused)
{
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    EXPECT_FALSE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, 100));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BAD_LENGTH);
    EXPECT_FALSE(SetInformationJobObject(job, static_cast<JOBOBJECTINFOCLASS>(7), &info, sizeof info));
    EXPECT_FALSE(AssignProcessToJobObject(job, job));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(AssignProcessToJobObject(nullptr, nullptr));
    CloseHandle(job);
}

/* elvet /wait prog | reader: the reader must see the end of elvet's output when elvet
 * and its program are done with it, even while the watchdog still runs. */
TEST_F(Job, WatchdogDoesNotHoldTheOwnersOutput)
{
    int out_pipe[2], report[2];
    ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t owner = fork();
    if (owner == 0) {
        close(out_pipe[0]);
        close(report[0]);
        dup2(out_pipe[1], 1);
        close(out_pipe[1]);
        /* The member writes elsewhere, so only the watchdog could keep the pipe open. */
        int saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        PROCESS_INFORMATION pi{};
        HANDLE process = start_recorder(&pi);
        dup2(saved, 1);
        close(saved);
        close(null);
        HANDLE job = job_with(kill_on_close);
        AssignProcessToJobObject(job, process);
        int pid = process ? static_cast<int>(pi.dwProcessId) : -1;
        if (write(report[1], &pid, sizeof pid) != sizeof pid || write(1, "ready\n", 6) != 6)
            _exit(2);
        close(1);
        for (;;)
            pause();
    }
    close(out_pipe[1]);
    close(report[1]);
    int member = -1;
    ASSERT_EQ(read(report[0], &member, sizeof member), static_cast<ssize_t>(sizeof member));
    close(report[0]);
    int member_fd = watch(member);

    std::string got;
    char buf[64];
    bool eof = false;
    for (int i = 0; i < 500 && !eof; ++i) {
        struct pollfd pfd = {out_pipe[0], POLLIN, 0};
        if (poll(&pfd, 1, 10) == 1) {
            ssize_t n = read(out_pipe[0], buf, sizeof buf);
            if (n <= 0)
                eof = true;
            else
                got.append(buf, static_cast<size_t>(n));
        }
    }
    close(out_pipe[0]);
    EXPECT_EQ(got, "ready\n");
    EXPECT_TRUE(eof) << "something besides the owner holds its output";
    EXPECT_FALSE(ended_within(member_fd, 0));

    kill_owner(owner);
    EXPECT_TRUE(ended_within(member_fd, 1000));
}

/* The watchdog keeps only its socket and the members: every other descriptor goes, of
 * any number, also where close_range is missing and /proc/self/fd is read instead. */
TEST(WatchdogDescriptors, EveryOtherDescriptorIsClosed)
{
    for (bool use_close_range : {true, false}) {
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit lim = {2048, 2048};
            int low = open("/dev/null", O_RDONLY), keep = open("/dev/null", O_RDONLY);
            if (setrlimit(RLIMIT_NOFILE, &lim) != 0 || low < 3 || keep <= low ||
                dup2(low, 1500) != 1500 || dup2(low, 2000) != 2000)
                _exit(2);
            int kept[] = {1, keep};
            host::close_descriptors_from(0, kept, 2, use_close_range);
            bool ok = fcntl(1, F_GETFD) != -1 && fcntl(keep, F_GETFD) != -1;
            for (int fd : {0, 2, low, 1500, 2000})
                ok = ok && fcntl(fd, F_GETFD) == -1;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (use_close_range ? "close_range" : "/proc/self/fd") << " status " << status;
    }
}

} // namespace
