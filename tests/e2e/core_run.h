/*
 * Runs the built elvet for the start-up, text and PATH tests: a given environment only,
 * standard output and error captured, optional limits set in the child before exec, and
 * the raw wait status kept so that a death by signal shows as such. Standard output goes
 * to out_fd instead (a terminal) when one is given.
 */
#ifndef QUOR_TESTS_CORE_RUN_H
#define QUOR_TESTS_CORE_RUN_H

#include "support/run_support.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quortest {

struct core_result {
    std::string out, err;
    int status = -1; /* as waitpid gives it */
    bool exited() const { return status >= 0 && WIFEXITED(status); }
    int code() const { return exited() ? WEXITSTATUS(status) : -1; }
    bool signalled() const { return status >= 0 && WIFSIGNALED(status); }
};

struct core_limits {
    rlim_t address_space = RLIM_INFINITY;
    rlim_t stack = 0; /* 0: as inherited */
};

inline core_result run_elvet(const std::vector<std::string> &args,
                             const std::vector<std::string> &env, core_limits limits = {},
                             const std::string &program = QUOR_ELVET, int out_fd = -1)
{
    std::vector<char *> argv = exec_argv(program.c_str(), args);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    int out = unnamed_temp_file(), err = unnamed_temp_file();
    core_result r;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out_fd >= 0 ? out_fd : out, 1);
        dup2(err, 2);
        if (limits.stack) {
            struct rlimit s = {limits.stack, limits.stack};
            setrlimit(RLIMIT_STACK, &s);
        }
        struct rlimit as = {limits.address_space, limits.address_space};
        setrlimit(RLIMIT_AS, &as);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0)
        while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
        }
    r.out = read_fd(out);
    r.err = read_fd(err);
    close(out);
    close(err);
    return r;
}

} // namespace quortest

#endif
