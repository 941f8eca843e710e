/*
 * quor-console-host: the console host, the command a new console's terminal window runs.
 *
 *   quor-console-host SOCKET TOKEN
 *
 * It connects back to the start that opened the window, sends the token, receives the
 * title and sets it (OSC 0), gives up the window's terminal as its own controlling terminal, hands it
 * over with the window's TERM, and then waits for the started program's pidfd and for the
 * program to end. When it ends, the host ends and the terminal closes the window. When
 * the start gives up (the connection closes without a pidfd), the host ends at once.
 *
 * The order is the point: the child makes the terminal its controlling terminal with
 * TIOCSCTTY, which fails while the terminal is still this session's. So the release comes
 * before the hand-over, never after. TIOCNOTTY in a session leader sends SIGHUP (and
 * SIGCONT) to its own foreground group, this process included: SIGHUP is ignored for
 * just that call and set back to the default at once, so closing the window still ends
 * the host.
 */
#include "terminal/console_host_protocol.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= static_cast<size_t>(n);
    }
}

/* The starter sent a cleaned title; it is cleaned again here, as what reaches the
 * terminal is this program's to answer for. */
void set_title(const char *title)
{
    static char clean[console_host_protocol::title_max + 1];
    size_t n = console_host_protocol::clean_title(title, clean, sizeof clean);
    write_all(1, "\033]0;", 4);
    write_all(1, clean, n);
    write_all(1, "\007", 1);
}

int connect_back(const char *path)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    size_t len = strlen(path);
    if (len >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path, len + 1);
    int sock = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    int r;
    do
        r = connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    while (r == -1 && errno == EINTR);
    /* The terminal goes only to a starter of this user: the socket's folder says so, and
     * so must the peer. */
    struct ucred cred;
    socklen_t cred_len = sizeof cred;
    if (r != 0 || getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &cred_len) != 0 ||
        cred.uid != getuid()) {
        close(sock);
        return -1;
    }
    return sock;
}

void release_terminal()
{
    signal(SIGHUP, SIG_IGN);
    ioctl(0, TIOCNOTTY);
    signal(SIGHUP, SIG_DFL);
}

void wait_for_end(int pidfd)
{
    struct pollfd pfd = {pidfd, POLLIN, 0};
    while (poll(&pfd, 1, -1) == -1 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || !isatty(0))
        return 2;
    const char *socket_path = argv[1], *token = argv[2];

    int sock = connect_back(socket_path);
    if (sock < 0)
        return 1;
    if (!console_host_protocol::send_packet(sock, token, strlen(token), -1))
        return 1;
    static char title[console_host_protocol::title_max + 2];
    int stray = -1;
    ssize_t got = console_host_protocol::receive_packet(sock, title, sizeof title - 1, &stray);
    if (stray >= 0)
        close(stray);
    if (got < 1 || title[0] != 't') /* the end: the token was refused */
        return 1;
    title[got] = 0;
    set_title(title + 1);
    release_terminal();
    const char *term = getenv("TERM");
    if (!term || strlen(term) > console_host_protocol::term_max)
        term = "";
    if (!console_host_protocol::send_packet(sock, term, strlen(term), 0))
        return 1;

    char byte;
    int pidfd = -1;
    if (console_host_protocol::receive_packet(sock, &byte, 1, &pidfd) <= 0 || pidfd < 0)
        return 0;
    close(sock);
    wait_for_end(pidfd);
    return 0;
}
