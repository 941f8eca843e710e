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
 * Where the folder goes: under XDG_RUNTIME_DIR when that is this user's alone, else in
 * /tmp, whose sticky bit keeps others from renaming our folder away. Every step after
 * the first open is made relative to a descriptor, never by a name that could be
 * repointed: the base folder is opened with O_NOFOLLOW and its owner and mode are checked
 * on that descriptor, our folder is made with mkdirat, opened and checked the same way,
 * the socket is bound through /proc/self/fd (the kernel resolves that to the folder we
 * hold, whatever happens to its name), and both are removed with unlinkat. A
 * runtime folder given by a name whose last step is a symbolic link is refused outright:
 * a link is what someone who wants a privileged start to make or remove files elsewhere
 * would put there. Only the console host connects by name; a socket someone put in our
 * place could not take the terminal, as the host hands it only to a peer of its own user.
 *
 * The base folder's name must be plain (letters, digits, ._+-/): the socket's name is
 * on the terminal's command line, and some terminals rewrite the words of their command
 * (konsole expands $NAME, tilix splits them again by shell quoting).
 *
 * Why connections are read side by side: the listening socket is reachable by any
 * program of the user. Taken one at a time, each connection that sends nothing would
 * hold the only reader for its time limit while the real host waits in the backlog
 * behind it (three idle ones delayed a window by 6 s). Read together, the real host gets
 * through as soon as it speaks; the idle ones are dropped when their own time is up.
 */
#include "terminal/handover.h"
#include "terminal/console_host_protocol.h"

#include <windows.h>

#include "core/environment.h"
#include "core/errors.h"
#include "core/guard.h"
#include "core/unique_fd.h"
#include "files/names.h"

#include <quor/debug.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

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

/* A failed step of making the meeting point: its trace line with the system's reason,
 * and the code. */
DWORD step_failed(const char *step, int err)
{
    HOST_TRACE("meeting point: %s: %s\n", step, strerror(err));
    return error_from_errno(err);
}

result<std::string> random_token()
{
    unsigned char bytes[console_host_protocol::token_length / 2];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (errno != EINTR)
            return failure{step_failed("getrandom", errno)};
    }
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

bool plain_path(const std::string &path)
{
    for (char c : path) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '+' || c == '-' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

/* A folder opened without following a link in its last step; -1 with errno set. */
int open_folder(int at, const char *name)
{
    return openat_retry(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/* The base folder, open: XDG_RUNTIME_DIR when it is this user's alone, else /tmp; its
 * name goes to `name`. ERROR_DIRECTORY when XDG_RUNTIME_DIR is a link. */
result<unique_fd> open_base(std::string &name)
{
    std::string runtime = unix_getenv("XDG_RUNTIME_DIR").value_or("");
    while (runtime.size() > 1 && runtime.back() == '/')
        runtime.pop_back();
    if (!runtime.empty() && runtime[0] == '/' && plain_path(runtime)) {
        unique_fd fd(open_folder(AT_FDCWD, runtime.c_str()));
        if (fd.get() < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat st;
            if (lstat(runtime.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                HOST_TRACE("meeting point: %s is a symbolic link\n", runtime.c_str());
                return failure{ERROR_DIRECTORY};
            }
        }
        struct stat st;
        /* In a folder others may write to, our folder could be renamed away and another
         * put in its place before the console host connects. */
        if (fd.get() >= 0 && fstat(fd.get(), &st) == 0 && st.st_uid == geteuid() &&
            (st.st_mode & 077) == 0) {
            name = runtime;
            return fd;
        }
        HOST_TRACE("%s is not private to this user, the meeting point goes to /tmp\n",
                   runtime.c_str());
    } else if (!runtime.empty()) {
        HOST_TRACE("XDG_RUNTIME_DIR is not a plain absolute name, the meeting point goes to /tmp\n");
    }
    unique_fd fd(open_folder(AT_FDCWD, "/tmp"));
    if (fd.get() < 0)
        return failure{step_failed("/tmp", errno)};
    struct stat st;
    if (fstat(fd.get(), &st) == 0 && (st.st_uid == 0 || st.st_uid == geteuid()) &&
        ((st.st_mode & S_ISVTX) || (st.st_mode & 022) == 0)) {
        name = "/tmp";
        return fd;
    }
    return failure{step_failed("/tmp is not safe to use", EPERM)};
}

/* A new folder in base of our own, mode 0700, made and opened without following a link;
 * its name goes to `name`. One that was made but fails the checks is left alone: its name
 * may stand for something else by now. */
result<unique_fd> make_private_folder(int base, std::string &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        result<std::string> random = random_token();
        if (!random)
            return failure{random.code};
        std::string candidate = "quor-console." + random.value.substr(0, 12);
        if (mkdirat(base, candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST || errno == EINTR)
                continue;
            return failure{step_failed("mkdir", errno)};
        }
        unique_fd fd(open_folder(base, candidate.c_str()));
        if (fd.get() < 0)
            return failure{step_failed("open of our folder", errno)};
        struct stat st;
        if (fchmod(fd.get(), 0700) == 0 && fstat(fd.get(), &st) == 0 && st.st_uid == geteuid() &&
            (st.st_mode & 0777) == 0700) {
            name.swap(candidate); /* cannot throw: the folder is never left unnamed */
            return fd;
        }
        return failure{step_failed("our folder is not private", EPERM)};
    }
    return failure{step_failed("mkdir", EEXIST)};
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

/* The first packet: the token, and nothing else. The connection has something to read
 * (or has ended). */
verdict check_token(const console_rendezvous &r, int conn)
{
    char buf[console_host_protocol::token_length + 1];
    int fd;
    ssize_t n = console_host_protocol::receive_packet(conn, buf, sizeof buf, &fd, MSG_DONTWAIT);
    unique_fd stray(fd);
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
    unique_fd tty(fd);
    /* An empty TERM is a packet of no bytes with the terminal; the end of the connection
     * carries no descriptor. */
    if (n < 0 || tty.get() < 0 || !isatty(tty.get())) {
        HOST_TRACE("the console host sent no terminal (%zd, fd %d)\n", n, tty.get());
        return false;
    }
    size_t len = static_cast<size_t>(n);
    if (term_name_ok(term, len))
        out.term.assign(term, len);
    else
        HOST_TRACE("ignoring an odd TERM from the console host\n");
    out.tty = tty.release();
    return true;
}

} // namespace

DWORD console_rendezvous::create()
{
    result<std::string> new_token = random_token();
    if (!new_token)
        return new_token.code;
    token = std::move(new_token.value);
    std::string base_name;
    result<unique_fd> base = open_base(base_name);
    if (!base)
        return base.code;
    base_fd = std::move(base.value);
    /* The socket's name has to fit into sun_path with room to spare. */
    if (base_name.size() + sizeof "/quor-console.123456789012/s" >= sizeof(sockaddr_un::sun_path)) {
        HOST_TRACE("%s is too long a name for a socket, the meeting point goes to /tmp\n",
                   base_name.c_str());
        base_fd.reset(open_folder(AT_FDCWD, "/tmp"));
        base_name = "/tmp";
        if (base_fd.get() < 0)
            return step_failed("/tmp", errno);
    }
    result<unique_fd> made = make_private_folder(base_fd.get(), folder);
    if (!made) {
        close();
        return made.code;
    }
    folder_fd = std::move(made.value);
    dir = base_name + "/" + folder;
    path = dir + "/s";
    listen_fd.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listen_fd.get() < 0) {
        DWORD code = step_failed("socket", errno);
        close();
        return code;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/s", folder_fd.get());
    if (bind(listen_fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listen_fd.get(), 16) != 0) {
        DWORD code = step_failed("bind", errno);
        close();
        return code;
    }
    return ERROR_SUCCESS;
}

void console_rendezvous::close()
{
    listen_fd.reset();
    if (folder_fd.get() >= 0) {
        unlinkat(folder_fd.get(), "s", 0);
        folder_fd.reset();
    }
    if (base_fd.get() >= 0 && !folder.empty())
        unlinkat(base_fd.get(), folder.c_str(), AT_REMOVEDIR);
    base_fd.reset();
    folder.clear();
    path.clear();
    dir.clear();
}

namespace {

struct pending_connection {
    unique_fd fd;
    long long deadline;
};

/* Connections read side by side; more than this and the oldest gives way. */
constexpr size_t pending_max = 16;

/* The host with the right token: it gets the title, then hands over its terminal. */
host_outcome hand_over(console_rendezvous &r, unique_fd conn, long long deadline,
                       const std::string &title, handed_terminal &out)
{
    /* The token is spent: whatever happens now, nobody else gets in. */
    r.close();
    std::string packet = "t" + title.substr(0, console_host_protocol::title_max);
    if (!console_host_protocol::send_packet(conn.get(), packet.data(), packet.size(), -1) ||
        !receive_terminal(conn.get(), deadline, out))
        return host_outcome::failed;
    out.connection = conn.release();
    return host_outcome::handed_over;
}

} // namespace

host_outcome await_console_host(console_rendezvous &r, int terminal_pidfd, int timeout_ms,
                                const std::string &title, handed_terminal &out)
{
    const long long deadline = monotonic_ms() + timeout_ms;
    std::vector<pending_connection> pending;
    bool terminal_gone = false;
    for (;;) {
        long long now = monotonic_ms();
        /* Connections whose time is up go first, so the wait below never spins on them. */
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].deadline <= now) {
                HOST_TRACE("a connection sent nothing in time, dropped\n");
                pending.erase(pending.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        if (terminal_gone && pending.empty())
            return host_outcome::terminal_exited;
        if (now >= deadline)
            return host_outcome::timed_out;
        long long wake = deadline;
        for (const pending_connection &p : pending)
            wake = p.deadline < wake ? p.deadline : wake;

        std::vector<struct pollfd> pfd;
        pfd.push_back({r.listen_fd.get(), POLLIN, 0});
        pfd.push_back({terminal_gone ? -1 : terminal_pidfd, POLLIN, 0});
        for (const pending_connection &p : pending)
            pfd.push_back({p.fd.get(), POLLIN, 0});
        int ready = poll(pfd.data(), pfd.size(), ms_left(wake));
        if (ready == -1) {
            if (errno == EINTR)
                continue;
            return host_outcome::failed;
        }
        if (ready == 0)
            continue;

        /* What the waiting connections say, before the terminal's end: a terminal that
         * hands its command to a server and exits may well have started the host already. */
        for (size_t i = pending.size(); i-- > 0;) {
            if (!pfd[i + 2].revents)
                continue;
            pending_connection conn = std::move(pending[i]);
            pending.erase(pending.begin() + static_cast<long>(i));
            if (check_token(r, conn.fd.get()) == verdict::accepted) {
                pending.clear();
                return hand_over(r, std::move(conn.fd), conn.deadline, title, out);
            }
        }
        if (pfd[0].revents & POLLIN) {
            for (;;) {
                unique_fd conn(accept4(r.listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (conn.get() < 0) {
                    if (errno == EINTR || errno == ECONNABORTED)
                        continue;
                    if (errno == EAGAIN)
                        break;
                    return host_outcome::failed;
                }
                if (!peer_is_user(conn.get(), r.peer_uid)) {
                    HOST_TRACE("a connection of another user, refused\n");
                    continue;
                }
                if (pending.size() == pending_max) {
                    HOST_TRACE("too many connections at once, the oldest is dropped\n");
                    pending.erase(pending.begin());
                }
                long long conn_deadline = monotonic_ms() + r.connection_timeout_ms;
                pending.push_back({std::move(conn), conn_deadline < deadline ? conn_deadline : deadline});
            }
        }
        if (pfd[1].revents)
            terminal_gone = true;
    }
}

} // namespace host
