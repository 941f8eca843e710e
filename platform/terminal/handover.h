/*
 * The meeting point of a start and its console host: a listening socket in a private
 * folder, made and removed through descriptors of verified folders, and the wait for the
 * one host that may hand its terminal over.
 */
#ifndef QUOR_TERMINAL_HANDOVER_H
#define QUOR_TERMINAL_HANDOVER_H

#include "core/unique_fd.h"

#include <windows.h>

#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace host {

struct console_rendezvous {
    std::string dir;   /* the private folder (mode 0700), by name, for the host and traces */
    std::string path;  /* the socket in it, the name the console host connects to */
    std::string token; /* what the right host sends first */
    unique_fd listen_fd;
    uid_t peer_uid = geteuid();       /* the one user whose connection counts */
    int connection_timeout_ms = 2000; /* for one connection to say all it has to say */

    console_rendezvous() = default;
    console_rendezvous(const console_rendezvous &) = delete;
    console_rendezvous &operator=(const console_rendezvous &) = delete;
    ~console_rendezvous() { close(); }

    /* Makes the folder, the token and the listening socket: ERROR_SUCCESS, or the code of
     * what failed (a trace line names the step and the system's reason).
     * ERROR_DIRECTORY: XDG_RUNTIME_DIR is a symbolic link, which is refused rather than
     * used or passed over; no other failure gives that code. */
    DWORD create();
    /* Stops listening and removes the socket and the folder (a later connection is
     * refused). Safe to call twice. */
    void close();

private:
    unique_fd base_fd;   /* the runtime folder or /tmp, checked on this descriptor */
    unique_fd folder_fd; /* our folder in it */
    std::string folder;  /* our folder's name in base_fd */
};

enum class host_outcome { handed_over, terminal_exited, timed_out, failed };

/* What a hand-over gives the caller, whose descriptors they then are (new_console.cpp
 * takes them over). */
struct handed_terminal {
    int tty = -1;     /* close-on-exec */
    std::string term; /* checked: letters, digits and ._+- only; else empty */
    int connection = -1;
};

/* Waits up to timeout_ms for the console host. Connections are read side by side, each
 * with the connection timeout, under the one deadline: connections from another user or
 * with a wrong token are refused, one that sends nothing is dropped when its time is up,
 * and none of them holds up the others. The host with the right token is sent the title
 * (already cleaned) and must hand over its terminal within the connection timeout, or the
 * start has no window (the token is good once). terminal_pidfd (or -1) is watched: when
 * the terminal ends first, the wait ends at once. */
host_outcome await_console_host(console_rendezvous &r, int terminal_pidfd, int timeout_ms,
                                const std::string &title, handed_terminal &out);

} // namespace host

#endif /* QUOR_TERMINAL_HANDOVER_H */
