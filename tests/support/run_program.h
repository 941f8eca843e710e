/*
 * The one way the tests run a built program: with the arguments, environment, working
 * folder and standard handles a case gives, and back its wait status and what it wrote to
 * standard output and standard error, each on its own.
 *
 *     quortest::program_run run;
 *     run.args = {"/wait", "/b", quortest::tool("recorder")};
 *     run.env = {"PATH=/usr/bin:/bin", "LANG=C"};
 *     quortest::program_result r = quortest::run_program(run);
 *     EXPECT_EQ(r.code(), 0) << r.err;
 *
 * A case that must act while the program runs starts it (start_program), and waits for it
 * later (running_program::wait).
 *
 * Captured output goes to unnamed temporary files, not pipes: a program that leaves
 * something running with its output (a document's application, a window's terminal)
 * still counts as ended when it has itself ended. The wait is on the process (its pidfd),
 * never a poll of waitpid; a program that outlives the limit is killed, and the result
 * says so. A failed exec or working folder comes back as words in `failure`, with the
 * exit code 127 the child ends with.
 */
#ifndef QUOR_TESTS_RUN_PROGRAM_H
#define QUOR_TESTS_RUN_PROGRAM_H

#include "support/run_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace quortest {

/* What a standard descriptor of the program is, besides a descriptor of the test's own
 * (dup'ed into place, so a given 1 for standard error is "2>&1"). */
constexpr int captured = -1;    /* read back into the result (standard output and error) */
constexpr int inherited = -2;   /* the test's own */
constexpr int null_device = -3; /* /dev/null */
constexpr int closed = -4;      /* closed when the program starts */
/* Read back into the result through a pipe, for a case where being a pipe matters
 * (standard output and error): what is written after the program has ended, by
 * something it left running, is not waited for. */
constexpr int piped = -5;

struct program_run {
    std::string program = QUOR_ELVET;
    std::vector<std::string> args; /* after the program's name */
    /* Exactly these NAME=value strings; none: the test's own environment as it is when the
     * program starts (after in_child, which may change it). */
    std::optional<std::vector<std::string>> env;
    std::string dir; /* the working folder; empty: the test's */
    int std_fds[3] = {null_device, captured, captured};
    std::vector<int> keep_open; /* descriptors of the test's left open across the exec */
    /* The last step in the child before the exec (limits, signal state, a user id): only
     * what is safe after fork. FALSE ends the child with exit code 125. */
    std::function<bool()> in_child;
    int limit_ms = 60000; /* generous: after this it is killed and the result says so */
};

struct program_result {
    std::string out, err; /* what it wrote, where captured or piped */
    int status = -1;      /* as waitpid gives it; -1: it never ran */
    bool timed_out = false;
    std::string failure; /* why it did not start or end as asked; empty when it did */

    bool exited() const { return status != -1 && WIFEXITED(status); }
    bool signalled() const { return status != -1 && WIFSIGNALED(status); }
    /* The exit code; 128 + the signal for a death by signal; -1 when it never ran. */
    int code() const
    {
        return exited() ? WEXITSTATUS(status) : signalled() ? 128 + WTERMSIG(status) : -1;
    }
};

namespace run_detail {

inline void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

/* What a child that did not reach its program says on the report pipe. */
struct child_failure {
    int stage; /* 0: working folder, 1: standard handles, 2: exec */
    int error;
};

[[noreturn]] inline void child_fails(int report, int stage, int code)
{
    child_failure f = {stage, errno};
    ssize_t n = write(report, &f, sizeof f);
    (void)n;
    _exit(code);
}

inline long long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

} // namespace run_detail

/* A program started and not yet waited for. Killed and reaped if it goes unwaited. */
class running_program {
public:
    running_program() = default;
    running_program(running_program &&o) noexcept { *this = std::move(o); }
    running_program &operator=(running_program &&o) noexcept
    {
        std::swap(pid_, o.pid_);
        std::swap(pidfd_, o.pidfd_);
        std::swap(out_, o.out_);
        std::swap(err_, o.err_);
        std::swap(out_piped_, o.out_piped_);
        std::swap(err_piped_, o.err_piped_);
        std::swap(limit_ms_, o.limit_ms_);
        std::swap(failure_, o.failure_);
        return *this;
    }
    running_program(const running_program &) = delete;
    running_program &operator=(const running_program &) = delete;
    ~running_program()
    {
        if (pid_ > 0) {
            kill_now();
            reap();
        }
        release();
    }

    pid_t pid() const { return pid_; }
    /* A pidfd of the program (-1 where the kernel has none): it names it for good. */
    int pidfd() const { return pidfd_; }
    /* Why it did not start; empty when it did. */
    const std::string &failure() const { return failure_; }

    /* Waits for it to end (up to the run's limit, unless limit_ms says otherwise), kills it
     * when it does not, and hands back its status and output. */
    program_result wait(int limit_ms = -2)
    {
        program_result r;
        r.failure = failure_;
        if (pid_ <= 0) {
            release();
            return r;
        }
        int limit = limit_ms == -2 ? limit_ms_ : limit_ms;
        if (!ended_within(limit, r)) {
            kill_now();
            r.timed_out = true;
            r.failure = "did not end within " + std::to_string(limit) + " ms: killed";
        }
        r.status = reap();
        /* What is left in the pipes, without waiting for anyone who still holds them. */
        drain(r);
        if (out_ >= 0 && !out_piped_)
            r.out = read_fd(out_);
        if (err_ >= 0 && !err_piped_)
            r.err = read_fd(err_);
        release();
        return r;
    }

private:
    friend running_program start_program(const program_run &run);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int out_ = -1, err_ = -1; /* the captures: files, or the reading ends of pipes */
    bool out_piped_ = false, err_piped_ = false;
    int limit_ms_ = 60000;
    std::string failure_;

    /* Reads what the pipes hold now into r, without waiting for more. */
    void drain(program_result &r)
    {
        for (int i = 0; i < 2; ++i) {
            int &fd = i == 0 ? out_ : err_;
            if (fd < 0 || !(i == 0 ? out_piped_ : err_piped_))
                continue;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            std::string &text = i == 0 ? r.out : r.err;
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0 || (n == -1 && errno == EINTR))
                if (n > 0)
                    text.append(buf, size_t(n));
        }
    }

    /* TRUE once it has ended, within limit ms (-1: no limit); reads the pipes meanwhile,
     * so that a program that writes much into one is not stopped by it. */
    bool ended_within(int limit, program_result &r)
    {
        if (pidfd_ < 0) {
            /* No pidfd on this kernel: the blocking wait itself, without a limit. */
            siginfo_t info;
            while (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
            }
            return true;
        }
        const long long deadline = run_detail::now_ms() + limit;
        for (;;) {
            int timeout = -1;
            if (limit >= 0) {
                long long left = deadline - run_detail::now_ms();
                timeout = left > 0 ? int(left) : 0;
            }
            /* A descriptor of -1 is not polled: a capture that is a file, or a pipe at its end. */
            struct pollfd pfd[3] = {{pidfd_, POLLIN, 0},
                                    {out_piped_ ? out_ : -1, POLLIN, 0},
                                    {err_piped_ ? err_ : -1, POLLIN, 0}};
            int n = poll(pfd, 3, timeout);
            if (n == 0)
                return false;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (pfd[0].revents)
                return true;
            for (int i = 1; i < 3; ++i)
                if (pfd[i].revents) {
                    int &fd = i == 1 ? out_ : err_;
                    std::string &text = i == 1 ? r.out : r.err;
                    char buf[4096];
                    ssize_t got = read(fd, buf, sizeof buf);
                    if (got > 0)
                        text.append(buf, size_t(got));
                    else if (got == 0 || errno != EINTR)
                        run_detail::close_fd(fd); /* every writer is gone */
                }
        }
    }
    void kill_now()
    {
        if (pidfd_ >= 0)
            syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
        else
            kill(pid_, SIGKILL);
    }
    int reap()
    {
        int status = -1;
        while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }
    void release()
    {
        run_detail::close_fd(pidfd_);
        run_detail::close_fd(out_);
        run_detail::close_fd(err_);
    }
};

/* Starts the program as `run` says. When it cannot even be started, pid() is -1 and
 * failure() says why; one that fails in the child (a missing program, a working folder
 * that is none) is started and ends with 127, failure() saying why. */
inline running_program start_program(const program_run &run)
{
    running_program p;
    p.limit_ms_ = run.limit_ms;
    std::vector<char *> argv = exec_argv(run.program.c_str(), run.args);
    std::vector<char *> envp;
    if (run.env) {
        for (const std::string &e : *run.env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
    }
    int source[3];
    int out_writer = -1, err_writer = -1; /* the program's ends of piped output */
    for (int i = 0; i < 3; ++i) {
        source[i] = run.std_fds[i];
        if (source[i] != captured && source[i] != piped)
            continue;
        if (i == 0) {
            source[i] = null_device; /* nothing to read back from input */
            continue;
        }
        int &capture = i == 1 ? p.out_ : p.err_;
        if (source[i] == piped) {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) {
                p.failure_ = std::string("no pipe for the output: ") + strerror(errno);
                run_detail::close_fd(out_writer);
                return p;
            }
            capture = ends[0];
            (i == 1 ? out_writer : err_writer) = ends[1];
            (i == 1 ? p.out_piped_ : p.err_piped_) = true;
            source[i] = ends[1];
            continue;
        }
        capture = unnamed_temp_file();
        if (capture >= 0)
            fcntl(capture, F_SETFD, FD_CLOEXEC); /* the program gets its copy only */
        if (capture < 0) {
            p.failure_ = std::string("no file for the output: ") + strerror(errno);
            run_detail::close_fd(out_writer);
            return p;
        }
        source[i] = capture;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        p.failure_ = std::string("no report pipe: ") + strerror(errno);
        run_detail::close_fd(out_writer);
        run_detail::close_fd(err_writer);
        return p;
    }

    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        /* Out of the way of 0 to 2, which may be free in the test and are filled below. */
        int moved_report = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
        if (moved_report >= 0) {
            close(report[1]);
            report[1] = moved_report;
        }
        if (!run.dir.empty() && chdir(run.dir.c_str()) != 0)
            run_detail::child_fails(report[1], 0, 127);
        /* Every source first out of the way of 0 to 2, then into place: a source that is
         * itself one of 0 to 2 is read before it is replaced. */
        int moved[3];
        for (int i = 0; i < 3; ++i) {
            moved[i] = source[i];
            if (source[i] == null_device)
                moved[i] = open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (moved[i] >= 0)
                moved[i] = fcntl(moved[i], F_DUPFD_CLOEXEC, 10);
            if (moved[i] == -1 && source[i] != inherited && source[i] != closed)
                run_detail::child_fails(report[1], 1, 127);
        }
        for (int i = 0; i < 3; ++i) {
            if (source[i] == closed)
                close(i);
            else if (source[i] != inherited && dup2(moved[i], i) != i)
                run_detail::child_fails(report[1], 1, 127);
        }
        for (int fd : run.keep_open)
            fcntl(fd, F_SETFD, 0);
        if (run.in_child && !run.in_child())
            _exit(125);
        execve(argv[0], argv.data(), run.env ? envp.data() : environ);
        run_detail::child_fails(report[1], 2, 127);
    }
    close(report[1]);
    run_detail::close_fd(out_writer);
    run_detail::close_fd(err_writer);
    if (pid < 0) {
        p.failure_ = std::string("fork: ") + strerror(errno);
        close(report[0]);
        return p;
    }
    p.pid_ = pid;
    /* Taken before anyone reaps it, so it names this child and no later one. */
    p.pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

    /* The report pipe closes at the exec; what comes before is a failure. */
    run_detail::child_failure f;
    ssize_t n;
    do
        n = read(report[0], &f, sizeof f);
    while (n == -1 && errno == EINTR);
    close(report[0]);
    if (n == sizeof f) {
        static const char *const stages[] = {"working folder", "standard handles", "exec"};
        p.failure_ = std::string(stages[f.stage]) + ": " + strerror(f.error) + " (" +
                     (f.stage == 0 ? run.dir : run.program) + ")";
    }
    return p;
}

/* Starts the program, waits for it and hands back its status and output. */
inline program_result run_program(const program_run &run) { return start_program(run).wait(); }

/* run with its standard output and error in the files out and err, made anew, which the
 * test may read while it runs. */
inline running_program start_program_to_files(program_run run, const std::string &out,
                                              const std::string &err)
{
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    run.std_fds[1] = o;
    run.std_fds[2] = e;
    running_program started = start_program(run);
    close(o);
    close(e);
    return started;
}

/* elvet with args in exactly the environment env, output captured: the common case. */
inline program_result run_elvet(const std::vector<std::string> &args,
                                const std::vector<std::string> &env)
{
    program_run run;
    run.args = args;
    run.env = env;
    return run_program(run);
}

/* The test's own environment with `set` (NAME=value) put in and `unset` (names) left out. */
inline std::vector<std::string> environment_with(const std::vector<std::string> &set,
                                                 const std::vector<std::string> &unset = {})
{
    std::vector<std::string> env;
    auto named = [](const std::string &entry, const std::string &name) {
        return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
               entry[name.size()] == '=';
    };
    for (char **e = environ; e && *e; ++e) {
        std::string entry = *e;
        bool drop = false;
        for (const std::string &name : unset)
            drop = drop || named(entry, name);
        for (const std::string &kv : set)
            drop = drop || named(entry, kv.substr(0, kv.find('=')));
        if (!drop)
            env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

} // namespace quortest

#endif
