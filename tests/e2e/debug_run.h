/*
 * The debug runtime's test programs run as a user would: the test's environment without
 * its QUORDEBUG, with what the case sets on top, and the sanitizer's options kept.
 */
#ifndef QUOR_TESTS_DEBUG_RUN_H
#define QUOR_TESTS_DEBUG_RUN_H

#include "support/run_program.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace quortest {

struct debug_launch {
    std::vector<std::string> args;          /* without the program */
    std::map<std::string, std::string> env; /* set on top of ours, QUORDEBUG removed */
    bool hostile_signals = false;           /* start with SIGCHLD ignored, SIGUSR1 blocked */
};

inline program_result run_debug(const std::string &program, const debug_launch &l)
{
    std::vector<std::string> on_top;
    for (const auto &kv : l.env)
        on_top.push_back(kv.first + "=" + kv.second);
    /* A preloaded stand-in comes before the sanitizer runtime in the load order; keep
     * whatever sanitizer options the caller set. */
    const char *asan = getenv("ASAN_OPTIONS");
    std::string asan_options = asan ? asan : "";
    if (l.env.count("LD_PRELOAD"))
        asan_options += std::string(asan_options.empty() ? "" : ":") + "verify_asan_link_order=0";
    if (!asan_options.empty())
        on_top.push_back("ASAN_OPTIONS=" + asan_options);

    program_run run;
    run.program = program;
    run.args = l.args;
    run.env = environment_with(on_top, {"QUORDEBUG", "LD_PRELOAD", "ASAN_OPTIONS"});
    run.std_fds[0] = inherited;
    if (l.hostile_signals)
        run.in_child = [] {
            signal(SIGCHLD, SIG_IGN);
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGUSR1);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            return true;
        };
    return run_program(run);
}

inline program_result demo(std::vector<std::string> args,
                           std::map<std::string, std::string> env = {})
{
    debug_launch l;
    l.args = std::move(args);
    l.env = std::move(env);
    return run_debug(tool("dbgdemo"), l);
}

/* The ids from the demo's first line of output: "tid=xxxx pid=xxxx". */
inline std::string first_tid(const program_result &r) { return r.out.substr(4, r.out.find(' ') - 4); }
inline std::string first_pid(const program_result &r)
{
    size_t p = r.out.find("pid=") + 4;
    return r.out.substr(p, r.out.find('\n') - p);
}
/* The lines of output after the first. */
inline std::vector<std::string> answers(const program_result &r)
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

} // namespace quortest

#endif
