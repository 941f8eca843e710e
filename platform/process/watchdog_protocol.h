/*
 * What a job's owner and its watchdog (quor-watchdog) say to each other: packets on a
 * SOCK_SEQPACKET socket that the watchdog finds at a fixed descriptor, a member's pidfd
 * riding along with its packet (core/fd_passing.h). Header-only and free of the layer,
 * so the static watchdog program includes it too.
 *
 * The owner sends each member as it comes, with the limits in force, and the limits
 * again when they change; the watchdog answers once,
 * with op_ready, when it has set itself up, so the owner can tell a watchdog that started
 * from one that could not (the socket hangs up without that answer). The end of the
 * owner's side, however the owner ends, is the watchdog's cue.
 */
#ifndef QUOR_WATCHDOG_PROTOCOL_H
#define QUOR_WATCHDOG_PROTOCOL_H

#include <cstddef>
#include <cstdint>

namespace watchdog_protocol {

/* The watchdog's end of the socket, in the watchdog. */
constexpr int socket_fd = 3;

/* At most this many members; the watchdog's table is fixed-size. */
constexpr size_t max_members = 4096;

/* JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, the one limit the watchdog acts on. */
constexpr uint32_t kill_on_close = 0x2000;

enum op : int32_t { op_member = 1, op_limits = 2, op_ready = 3 };

struct message {
    int32_t op;
    int32_t pid;     /* op_member: for a kernel without pidfds (no descriptor rides along) */
    uint32_t limits; /* op_limits, and op_member: the limits as they are */
};

} // namespace watchdog_protocol

#endif /* QUOR_WATCHDOG_PROTOCOL_H */
