/*
 * The hand-over of a window's terminal (see handover.h and console_host_protocol.h).
 *
 * Who may hand a terminal to a start: only the console host that was started for it.
 * The folder is the user's alone (mode 0700), so nobody else can even connect; the
 * peer's user id is checked as well, in case the folder's protection is bypassed (a
 * privileged process). The token on the host's command line pairs it with its start; it
 * is not a secret (a process list shows it), it keeps a second window's host, a stray
 * program or a repeated connection from handing over a terminal that is not this
 * window's. A token is good once: after it, no further connection is accepted.
 *
 * Why a per-connection time limit: the listening socket is reachable by any program of
 * the user. A connection that sends nothing would otherwise hold the only reader while
 * the real host waits behind it in the backlog until the start gives up; with the limit
 * it is dropped and the real host gets through.
 */
#include "terminal/handover.h"
#include "terminal/console_host_protocol.h"

#include <windows.h>

#include "core/environment.h"
#include "core/guard.h"

#include <quor/debug.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(console);

namespace host {

namespace {

long long monotonic_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int ms_left(long long deadline)
{
    long long left = deadline - monotonic_ms();
    return left < 0 ? 0 : static_cast<int>(left);
}

/* Waits until fd has something to read or deadline passes; TRUE when it has. */
bool readable_by(int fd, long long deadline)
{
    for (;;) {
        struct pollfd pfd = {fd, POLLIN, 0};
        int r = poll(&pfd, 1, ms_left(deadline));
        if (r == 1)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

std::string random_token()
{
    unsigned char bytes[console_host_protocol::token_length / 2];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (errno != EINTR)
            return std::string();
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

/* XDG_RUNTIME_DIR when it is this user's alone: in a folder others may write to, our folder
 * could be renamed away and another put in its place before the console host connects
 * (in /tmp the sticky bit forbids that). */
std::string usable_runtime_folder()
{
    std::string runtime = unix_getenv("XDG_RUNTIME_DIR").value_or("");
    if (runtime.empty() || runtime[0] != '/')
        return std::string();
    struct stat st;
    if (stat(runtime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        HOST_TRACE("%s is not private to this user, the meeting point goes to /tmp\n",
                   runtime.c_str());
        return std::string();
    }
    return runtime;
}

/* A folder of the user's own: under XDG_RUNTIME_DIR when it is usable, else in /tmp.
 * mkdtemp makes it with mode 0700. */
std::string private_folder()
{
    std::string bases[2] = {usable_runtime_folder(), "/tmp"};
    for (const std::string &base : bases) {
        if (base.empty())
            continue;
        std::string templ = base + "/quor-console.XXXXXX";
        /* The socket's name has to fit into sun_path with room to spare. */
        if (templ.size() + 3 >= sizeof(sockaddr_un::sun_path))
            continue;
        std::string buf = templ;
        if (mkdtemp(&buf[0]))
            return buf;
    }
    return std::string();
}

bool peer_is_user(int conn, uid_t uid)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == uid;
}

bool term_name_ok(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '+' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

enum class verdict { accepted, refused, failed };

/* The first packet: the token, and nothing else. */
verdict check_token(const console_rendezvous &r, int conn, long long deadline)
{
    if (!readable_by(conn, deadline)) {
        HOST_TRACE("a connection sent nothing in time, dropped\n");
        return verdict::refused;
    }
    char buf[console_host_protocol::token_length + 1];
    int fd;
    ssize_t n = console_host_protocol::receive_packet(conn, buf, sizeof buf, &fd, MSG_DONTWAIT);
    if (fd >= 0)
        ::close(fd);
    if (n != static_cast<ssize_t>(r.token.size()) || r.token.compare(0, r.token.size(), buf,
                                                                    static_cast<size_t>(n)) != 0) {
        HOST_TRACE("a connection with a wrong token, refused\n");
        return verdict::refused;
    }
    return verdict::accepted;
}

/* The second packet: TERM and the terminal itself. */
bool receive_terminal(int conn, long long deadline, handed_terminal &out)
{
    if (!readable_by(conn, deadline)) {
        HOST_TRACE("the console host sent no terminal in time\n");
        return false;
    }
    char term[console_host_protocol::term_max + 1];
    int fd;
    ssize_t n = console_host_protocol::receive_packet(conn, term, sizeof term - 1, &fd, MSG_DONTWAIT);
    /* An empty TERM is a packet of no bytes with the terminal; the end of the connection
     * carries no descriptor. */
    if (n < 0 || fd < 0 || !isatty(fd)) {
        HOST_TRACE("the console host sent no terminal (%zd, fd %d)\n", n, fd);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    out.tty = fd;
    size_t len = static_cast<size_t>(n);
    if (term_name_ok(term, len))
        out.term.assign(term, len);
    else
        HOST_TRACE("ignoring an odd TERM from the console host\n");
    return true;
}

} // namespace

bool console_rendezvous::open()
{
    token = random_token();
    if (token.empty())
        return false;
    dir = private_folder();
    if (dir.empty())
        return false;
    path = dir + "/s";
    listen_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd < 0) {
        close();
        return false;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd, 8) != 0) {
        int err = errno;
        close();
        errno = err;
        return false;
    }
    return true;
}

void console_rendezvous::close()
{
    if (listen_fd >= 0) {
        ::close(listen_fd);
        listen_fd = -1;
    }
    if (!path.empty())
        unlink(path.c_str());
    if (!dir.empty())
        rmdir(dir.c_str());
    path.clear();
    dir.clear();
}

host_outcome await_console_host(console_rendezvous &r, int terminal_pidfd, int timeout_ms,
                                handed_terminal &out)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        struct pollfd pfd[2] = {{r.listen_fd, POLLIN, 0}, {terminal_pidfd, POLLIN, 0}};
        int ready = poll(pfd, terminal_pidfd >= 0 ? 2 : 1, ms_left(deadline));
        if (ready == -1 && errno != EINTR)
            return host_outcome::failed;
        if (ready == 0)
            return host_outcome::timed_out;
        if (ready <= 0)
            continue;
        /* A waiting connection first: a terminal that hands its command to a server and
         * exits may well have started the host already. */
        if (!(pfd[0].revents & POLLIN)) {
            if (pfd[1].revents)
                return host_outcome::terminal_exited;
            continue;
        }
        int conn = accept4(r.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                continue;
            return host_outcome::failed;
        }
        if (!peer_is_user(conn, r.peer_uid)) {
            HOST_TRACE("a connection of another user, refused\n");
            ::close(conn);
            continue;
        }
        long long conn_deadline = monotonic_ms() + r.connection_timeout_ms;
        if (conn_deadline > deadline)
            conn_deadline = deadline;
        if (check_token(r, conn, conn_deadline) != verdict::accepted) {
            ::close(conn);
            continue;
        }
        /* The token is spent: whatever happens now, nobody else gets in. */
        r.close();
        if (!receive_terminal(conn, conn_deadline, out)) {
            ::close(conn);
            return host_outcome::failed;
        }
        out.connection = conn;
        return host_outcome::handed_over;
    }
}

} // namespace host
