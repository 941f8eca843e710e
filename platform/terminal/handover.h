/*
 * The meeting point of a start and its console host: a listening socket in a private
 * folder, and the wait for the one host that may hand its terminal over.
 */
#ifndef QUOR_TERMINAL_HANDOVER_H
#define QUOR_TERMINAL_HANDOVER_H

#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace host {

struct console_rendezvous {
    std::string dir;   /* the private folder (mode 0700) */
    std::string path;  /* the socket in it */
    std::string token; /* what the right host sends first */
    int listen_fd = -1;
    uid_t peer_uid = geteuid();     /* the one user whose connection counts */
    int connection_timeout_ms = 2000; /* for one connection to say all it has to say */

    console_rendezvous() = default;
    console_rendezvous(const console_rendezvous &) = delete;
    console_rendezvous &operator=(const console_rendezvous &) = delete;
    ~console_rendezvous() { close(); }

    /* Makes the folder, the token and the listening socket; FALSE with errno set. */
    bool open();
    /* Stops listening and removes the socket and the folder (a later connection is
     * refused). Safe to call twice. */
    void close();
};

enum class host_outcome { handed_over, terminal_exited, timed_out, failed };

struct handed_terminal {
    int tty = -1;     /* close-on-exec */
    std::string term; /* checked: letters, digits and ._+- only; else empty */
    int connection = -1;
};

/* Waits up to timeout_ms for the console host. Connections from another user or with a
 * wrong token are refused and the wait goes on; the host with the right token must hand
 * over its terminal within the connection timeout, or the start has no window (the token
 * is good once). terminal_pidfd (or -1) is watched: when the terminal ends first, the
 * wait ends at once. */
host_outcome await_console_host(console_rendezvous &r, int terminal_pidfd, int timeout_ms,
                                handed_terminal &out);

} // namespace host

#endif /* QUOR_TERMINAL_HANDOVER_H */
