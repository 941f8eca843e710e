/*
 * One packet on a SOCK_SEQPACKET socket, with at most one descriptor riding along
 * (SCM_RIGHTS): what the job's watchdog and the console host both speak. Header-only and
 * free of the rest of the layer, so the console host, a program of its own, can use it,
 * and so can a forked watchdog (nothing here allocates or locks).
 */
#ifndef QUOR_FD_PASSING_H
#define QUOR_FD_PASSING_H

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace fd_passing {

/* Sends one packet of len bytes, with fd attached when it is not -1. */
inline bool send_packet(int sock, const void *data, size_t len, int fd)
{
    struct iovec iov = {const_cast<void *>(data), len};
    union {
        struct cmsghdr align;
        char buf[CMSG_SPACE(sizeof(int))];
    } control;
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    memset(&control, 0, sizeof control);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (fd >= 0) {
        msg.msg_control = control.buf;
        msg.msg_controllen = sizeof control.buf;
        struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    do
        n = sendmsg(sock, &msg, MSG_NOSIGNAL);
    while (n == -1 && errno == EINTR);
    return n == static_cast<ssize_t>(len);
}

/* Receives one packet into buf (at most cap bytes; a longer packet counts as failure).
 * *fd gets the one descriptor that came with it (close-on-exec), else -1; any further
 * descriptors are closed. Returns the length, 0 at the end of the connection, -1 on
 * failure (errno set; EAGAIN with flags MSG_DONTWAIT when nothing is there). */
inline ssize_t receive_packet(int sock, void *buf, size_t cap, int *fd, int flags = 0)
{
    *fd = -1;
    struct iovec iov = {buf, cap};
    union {
        struct cmsghdr align;
        char buf[CMSG_SPACE(4 * sizeof(int))];
    } control;
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.buf;
    msg.msg_controllen = sizeof control.buf;
    ssize_t n;
    do
        n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC | flags);
    while (n == -1 && errno == EINTR);
    if (n < 0)
        return -1;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int got;
            memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
            if (*fd == -1)
                *fd = got;
            else
                close(got);
        }
    }
    if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
        errno = EMSGSIZE;
        return -1;
    }
    return n;
}

} // namespace fd_passing

#endif /* QUOR_FD_PASSING_H */
