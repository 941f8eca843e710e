/*
 * What the console host and the starting process say to each other, on one SOCK_SEQPACKET
 * connection (a message per packet, so no framing of our own):
 *
 *   host    -> starter  the token from the host's command line, exactly token_length bytes
 *   starter -> host     't' and the window's title (cleaned, at most title_max bytes)
 *   host    -> starter  the window's TERM (may be empty), with the terminal (SCM_RIGHTS)
 *   starter -> host     one byte, with the child's pidfd (SCM_RIGHTS)
 *
 * The host sends the terminal only after it has given it up as its own controlling
 * terminal: the child's TIOCSCTTY fails on a terminal that is still another session's.
 *
 * The console host's command line: quor-console-host SOCKET TOKEN. The title travels on
 * the connection, not on the command line: some terminals rewrite the words of the
 * command they run (konsole expands $NAME, tilix splits them again by shell quoting).
 *
 * Header-only: the console host is a separate small program and links nothing of the layer.
 */
#ifndef QUOR_TERMINAL_CONSOLE_HOST_PROTOCOL_H
#define QUOR_TERMINAL_CONSOLE_HOST_PROTOCOL_H

#include "core/fd_passing.h"

#include <cstddef>
#include <cstring>

namespace console_host_protocol {

constexpr size_t token_length = 32; /* 16 random bytes in hexadecimal */
constexpr size_t term_max = 64;     /* a longer TERM is not a terminal's name */
constexpr size_t title_max = 1023;  /* bytes of a title; a longer one is cut */

using fd_passing::receive_packet;
using fd_passing::send_packet;

/* The length of the well-formed UTF-8 character at p (shortest form, no surrogate, at most
 * U+10FFFF) and its code point; 0 when the bytes there are not one. */
inline size_t utf8_character(const unsigned char *p, char32_t *cp)
{
    unsigned char b = p[0];
    size_t len = b < 0x80 ? 1 : (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4 : 0;
    if (len == 0)
        return 0;
    char32_t c = len == 1 ? b : b & (0x7f >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xc0) != 0x80) /* also stops at the terminator */
            return 0;
        c = (c << 6) | (p[i] & 0x3f);
    }
    static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    *cp = c;
    return len;
}

/* A title as it may reach a terminal: only well-formed UTF-8 characters that are not
 * controls (C0, DEL, C1) are kept, so a title cannot end the title sequence early and
 * smuggle in sequences of its own. The text is read character by character: dropping a
 * byte can never join what is left into a control, and a stray byte (a Unix name's raw
 * bytes) is dropped rather than passed on. Writes at most cap-1 bytes and a terminator,
 * never half a character; returns the length. */
inline size_t clean_title(const char *in, char *out, size_t cap)
{
    size_t n = 0;
    if (cap == 0)
        return 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(in); *p;) {
        char32_t c = 0;
        size_t len = utf8_character(p, &c);
        if (len == 0) {
            ++p;
            continue;
        }
        bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        if (!control) {
            if (n + len >= cap)
                break;
            memcpy(out + n, p, len);
            n += len;
        }
        p += len;
    }
    out[n] = 0;
    return n;
}

} // namespace console_host_protocol

#endif /* QUOR_TERMINAL_CONSOLE_HOST_PROTOCOL_H */
