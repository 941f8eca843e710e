/*
 * What the console host and the starting process say to each other, on one SOCK_SEQPACKET
 * connection (a message per packet, so no framing of our own):
 *
 *   host    -> starter  the token from the host's command line, exactly token_length bytes
 *   host    -> starter  the window's TERM (may be empty), with the terminal (SCM_RIGHTS)
 *   starter -> host     one byte, with the child's pidfd (SCM_RIGHTS)
 *
 * The host sends the terminal only after it has given it up as its own controlling
 * terminal: the child's TIOCSCTTY fails on a terminal that is still another session's.
 *
 * The console host's command line: quor-console-host SOCKET TOKEN TITLE.
 *
 * Header-only: the console host is a separate small program and links nothing of the layer.
 */
#ifndef QUOR_CONSOLE_HOST_PROTOCOL_H
#define QUOR_CONSOLE_HOST_PROTOCOL_H

#include "core/fd_passing.h"

#include <cstddef>

namespace host_protocol {

constexpr size_t token_length = 32; /* 16 random bytes in hexadecimal */
constexpr size_t term_max = 64;     /* a longer TERM is not a terminal's name */

using fd_passing::receive_packet;
using fd_passing::send_packet;

/* A title as it may reach a terminal: every C0 and C1 control, DEL and ESC dropped, so a
 * title cannot end the title sequence early and smuggle in sequences of its own. UTF-8
 * C1 controls (U+0080..U+009F, bytes C2 80..C2 9F) go too; other bytes pass. Writes at
 * most cap-1 bytes and a terminator; returns the length. */
inline size_t clean_title(const char *in, char *out, size_t cap)
{
    size_t n = 0;
    bool cut = false;
    if (cap == 0)
        return 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(in); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f)
            continue;
        if (*p == 0xc2 && p[1] >= 0x80 && p[1] <= 0x9f) {
            ++p;
            continue;
        }
        if (n + 1 >= cap) {
            cut = true;
            break;
        }
        out[n++] = static_cast<char>(*p);
    }
    /* Do not leave half a UTF-8 character at a cut. */
    if (cut) {
        size_t start = n;
        while (start > 0 && (static_cast<unsigned char>(out[start - 1]) & 0xc0) == 0x80)
            --start;
        if (start > 0) {
            unsigned char lead = static_cast<unsigned char>(out[start - 1]);
            size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
            if (n - (start - 1) < need)
                n = start - 1;
        }
    }
    out[n] = 0;
    return n;
}

} // namespace host_protocol

#endif /* QUOR_CONSOLE_HOST_PROTOCOL_H */
