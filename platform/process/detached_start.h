/*
 * Starting a program that outlives the caller's interest in it (the terminal of a new
 * console, the window helper): a middle process, started through start_child, starts
 * the program through start_child too and ends, so the program is reparented (to init or
 * the nearest subreaper) and never a zombie of the caller's.
 */
#ifndef QUOR_PROCESS_DETACHED_START_H
#define QUOR_PROCESS_DETACHED_START_H

#include "process/child_clone.h"

#include <sys/types.h>

namespace host {

/* Starts argv[0] with argv and the caller's environment, running setup (its own step:
 * a session, its standard handles, the descriptors it keeps) before the exec. Returns
 * the program's pidfd, taken at its clone so it names the program however soon it ends,
 * and its pid in *pid; or -1 with errno set, also when the program could not be
 * executed, with the stage that failed in *report. */
int start_detached(char *const *argv, child_setup_step setup, void *setup_arg, pid_t *pid,
                   child_report *report);

/* The part of a setup step that every detached program shares: a session of its own and
 * /dev/null for its standard handles (the caller's caller may be reading a pipe that
 * would otherwise stay open for as long as the program runs). */
CHILD_SIDE void detach_standard_handles(child_report *report);

} // namespace host

#endif /* QUOR_PROCESS_DETACHED_START_H */
