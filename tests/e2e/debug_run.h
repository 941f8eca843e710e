/*
 * Runs a test tool as a user would, with an environment of the test's choosing, and
 * hands back what it wrote to standard output and standard error and its exit code.
 */
#ifndef QUOR_E2E_DEBUG_RUN_H
#define QUOR_E2E_DEBUG_RUN_H

#include "support/run_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace dbgtest {

struct result {
    std::string out, err;
    int code = -1;
};

struct launch {
    std::vector<std::string> args;          /* without the program */
    std::map<std::string, std::string> env; /* set on top of ours, QUORDEBUG removed */
    bool hostile_signals = false;           /* start with SIGCHLD ignored, SIGUSR1 blocked */
};

using quortest::tool;

inline std::string slurp(int fd)
{
    std::string s = quortest::read_fd(fd);
    close(fd);
    return s;
}

inline result run(const std::string &program, const launch &l)
{
    std::vector<std::string> env_strings;
    for (char **e = environ; *e; e++) {
        std::string s = *e;
        std::string key = s.substr(0, s.find('='));
        if (key == "QUORDEBUG" || key == "LD_PRELOAD" || key == "ASAN_OPTIONS" || l.env.count(key))
            continue;
        env_strings.push_back(s);
    }
    for (const auto &kv : l.env)
        env_strings.push_back(kv.first + "=" + kv.second);
    /* A preloaded stand-in comes before the sanitizer runtime in the load order; keep
     * whatever sanitizer options the caller set. */
    const char *asan = getenv("ASAN_OPTIONS");
    std::string asan_options = asan ? asan : "";
    if (l.env.count("LD_PRELOAD"))
        asan_options += std::string(asan_options.empty() ? "" : ":") + "verify_asan_link_order=0";
    if (!asan_options.empty())
        env_strings.push_back("ASAN_OPTIONS=" + asan_options);
    std::vector<char *> envp, argv;
    for (auto &s : env_strings)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string prog = program;
    argv.push_back(&prog[0]);
    std::vector<std::string> args = l.args;
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int out = quortest::unnamed_temp_file(), err = quortest::unnamed_temp_file();
    pid_t pid = fork();
    if (pid == 0) {
        if (l.hostile_signals) {
            signal(SIGCHLD, SIG_IGN);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGUSR1);
            sigprocmask(SIG_BLOCK, &set, nullptr);
        }
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    result r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

inline result demo(std::vector<std::string> args, std::map<std::string, std::string> env = {})
{
    launch l;
    l.args = std::move(args);
    l.env = std::move(env);
    return run(tool("dbgdemo"), l);
}

/* The ids from the demo's first line of output: "tid=xxxx pid=xxxx". */
inline std::string first_tid(const result &r) { return r.out.substr(4, r.out.find(' ') - 4); }
inline std::string first_pid(const result &r)
{
    size_t p = r.out.find("pid=") + 4;
    return r.out.substr(p, r.out.find('\n') - p);
}
/* The lines of output after the first. */
inline std::vector<std::string> answers(const result &r)
{
    std::vector<std::string> lines;
    size_t p = r.out.find('\n') + 1;
    while (p < r.out.size()) {
        size_t e = r.out.find('\n', p);
        lines.push_back(r.out.substr(p, e - p));
        p = e + 1;
    }
    return lines;
}

} // namespace dbgtest

#endif
