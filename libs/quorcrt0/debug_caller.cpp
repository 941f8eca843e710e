/*
 * The caller side of debug logging: the log call and the string helpers that every
 * statement uses. Fixed buffers on the caller's stack only: 1024 bytes for a message,
 * 200 for a formatted helper text, 300 for a wide string; the texts handed back live in
 * the runtime's pool.
 */
#include <quor/debug.h>

#include "debug_internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

/* Given instead of a pool copy that could not be made, so that the formatting that uses
 * the helper's text always gets a valid string. */
const char quor_dbg_no_memory[] = "(no memory)";

static const char *pooled(const char *buffer)
{
    const char *copy = __quor_dbg_strdup(buffer);
    return copy ? copy : quor_dbg_no_memory;
}

int quor_dbg_vprintf(const char *format, va_list args)
{
    char buffer[1024];
    int saved_errno = errno; /* a caller may log a failure before it reads errno */
    /* vsnprintf cuts at 1023 bytes; on an encoding error its buffer is undefined. */
    if (vsnprintf(buffer, sizeof(buffer), format, args) < 0)
        buffer[0] = 0;
    buffer[sizeof(buffer) - 1] = 0;
    errno = saved_errno;
    return __quor_dbg_output(buffer);
}

int quor_dbg_vlog(enum __quor_debug_class cls, struct __quor_debug_channel *channel,
                  const char *function, const char *format, va_list args)
{
    if (*format == '\x01') {
        format++;
        function = nullptr;
    }
    int header = __quor_dbg_header(cls, channel, function);
    if (header == -1)
        return -1;
    return header + quor_dbg_vprintf(format, args);
}

int quor_dbg_log(enum __quor_debug_class cls, struct __quor_debug_channel *channel,
                 const char *function, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = quor_dbg_vlog(cls, channel, function, format, args);
    va_end(args);
    return ret;
}

const char *quor_dbg_vsprintf(const char *format, va_list args)
{
    char buffer[200];
    int saved_errno = errno;
    if (vsnprintf(buffer, sizeof(buffer), format, args) < 0)
        buffer[0] = 0;
    buffer[sizeof(buffer) - 1] = 0;
    errno = saved_errno;
    return pooled(buffer);
}

const char *quor_dbg_sprintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const char *ret = quor_dbg_vsprintf(format, args);
    va_end(args);
    return ret;
}

/* A count below 0 means up to the terminator; another count, at most that many units. */
const char *quor_dbgstr_wn(const WCHAR *str, int count)
{
    static const char hex[] = "0123456789abcdef";
    if (!str)
        return "(null)";
    uintptr_t value = reinterpret_cast<uintptr_t>(str);
    if (value < 0x10000)
        return quor_dbg_sprintf("#%04x", static_cast<unsigned>(value));
    ULONG_PTR limit = count < 0 ? static_cast<ULONG_PTR>(-1) : static_cast<ULONG_PTR>(count);
    int saved_errno = errno; /* the probe's failed reads set it */
    BOOL bad = IsBadStringPtrW(str, limit);
    errno = saved_errno;
    if (bad)
        return "(invalid)";

    /* 290 bytes, a five-byte escape, the quote, "..." and the terminator: 300. */
    char buffer[300];
    size_t len = 0;
    buffer[len++] = 'L';
    buffer[len++] = '"';
    bool cut = false;
    for (ULONG_PTR i = 0; i < limit && str[i]; i++) {
        if (i > 0 && len > 290) {
            cut = true;
            break;
        }
        WCHAR c = str[i];
        switch (c) {
        case '\n': buffer[len++] = '\\'; buffer[len++] = 'n'; break;
        case '\r': buffer[len++] = '\\'; buffer[len++] = 'r'; break;
        case '\t': buffer[len++] = '\\'; buffer[len++] = 't'; break;
        case '"': buffer[len++] = '\\'; buffer[len++] = '"'; break;
        case '\\': buffer[len++] = '\\'; buffer[len++] = '\\'; break;
        default:
            if (c >= 0x20 && c <= 0x7e) {
                buffer[len++] = static_cast<char>(c);
            } else {
                buffer[len++] = '\\';
                buffer[len++] = hex[(c >> 12) & 0xf];
                buffer[len++] = hex[(c >> 8) & 0xf];
                buffer[len++] = hex[(c >> 4) & 0xf];
                buffer[len++] = hex[c & 0xf];
            }
        }
    }
    buffer[len++] = '"';
    if (cut) {
        buffer[len++] = '.';
        buffer[len++] = '.';
        buffer[len++] = '.';
    }
    buffer[len] = 0;
    return pooled(buffer);
}

const char *quor_dbgstr_w(const WCHAR *str) { return quor_dbgstr_wn(str, -1); }

const char *debugstr_w(const WCHAR *str) { return quor_dbgstr_w(str); }
