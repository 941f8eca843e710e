/*
 * The process object behind a process HANDLE, shared by process.cpp (start, wait, exit
 * code) and jobs.cpp (membership). Private to those two files.
 */
#ifndef QUOR_PROCESS_OBJECT_H
#define QUOR_PROCESS_OBJECT_H

#include "core/handles.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <sys/types.h>

namespace host {

struct watchdog_link; /* jobs.cpp */

struct process_object : object {
    pid_t pid;
    /* A pidfd taken while the child could not yet have been reaped, so it always names
     * this process and never a later one with the same pid; -1 where the kernel has none. */
    int pidfd;
    std::mutex lock;   /* guards the reaping below */
    bool reaped = false;
    int status = 0;    /* the waitpid status once reaped */
    bool status_lost = false; /* someone else reaped it (SIGCHLD ignored) */
    /* The watchdog of a job it joined, while that has not yet said it started: a wait
     * watches its socket too, so a watchdog that cannot start is told of at once. */
    std::shared_ptr<watchdog_link> watchdog;

    process_object(pid_t p, int fd) : object(process), pid(p), pidfd(fd) {}
    ~process_object() override;
};

/* jobs.cpp: whether a watchdog's start is settled (it started, or it was lost and the
 * warn given, or its job was closed), waiting up to timeout_ms (-1: no limit) for it;
 * its socket, to poll; and the member's wait set to watch it. */
bool watchdog_settled(watchdog_link &l, int timeout_ms);
int watchdog_socket(watchdog_link &l);
void watch_for_hang_up(process_object *p, const std::shared_ptr<watchdog_link> &link);

} // namespace host

#endif /* QUOR_PROCESS_OBJECT_H */
