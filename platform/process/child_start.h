/*
 * Starting a child: the request and the start itself, for CreateProcessW and the shell's
 * start (launch/create_process.cpp), and the few calls the job's watchdog shares with it.
 * The signal and descriptor set-up that every start of the layer shares is in
 * child_setup.h.
 */
#ifndef QUOR_CHILD_START_H
#define QUOR_CHILD_START_H

#include "core/errors.h"
#include "process/start_error.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

/* Code that runs between clone and exec (or in the watchdog's clone) is on a stack the
 * sanitizers do not know of, in memory the caller shares: it is left uninstrumented. */
#define CHILD_SIDE __attribute__((no_sanitize_address))

namespace host {

/* Everything a start needs, resolved by the caller. */
struct spawn_request {
    std::string program;
    std::vector<std::string> argv;
    std::string dir;              /* empty: the caller's */
    std::vector<std::string> env; /* used when has_env */
    bool has_env = false;
    bool inherit_handles = false;
    bool set_nice = false;
    int nice = 0;
    bool new_session = false;
    int tty = -1;     /* a new console's terminal (close-on-exec), or -1 */
    /* STARTF_USESTDHANDLES: descriptors that become the child's 0, 1 and 2 (-1: that one
     * as it would be: the caller's, or the new console's terminal). */
    int std_fds[3] = {-1, -1, -1};
    std::string term; /* its TERM, replacing the environment's; empty: unchanged */
    bool linux32 = false;
};

/* Starts the request: the pid, and a pidfd in *pidfd_out (-1 where the kernel has none);
 * or the start failure's Windows code. */
result<pid_t> spawn(const spawn_request &req, int *pidfd_out);

/* inherited_ignored_signals, set_dispositions and close_descriptors_from: see child_setup.h. */

/* Blocks every signal of the calling thread, the C library's own included (around a
 * clone whose child shares the caller's memory); returns the mask it replaced. */
uint64_t block_all_signals();
void set_signal_mask(uint64_t mask);

/* TRUE where the kernel has close_range. */
bool close_range_works();

/* A pidfd for a pid, or -1 (errno set). */
int open_pidfd(pid_t pid);


} // namespace host

#endif /* QUOR_CHILD_START_H */
