/*
 * Console: GetStdHandle, WriteConsoleW, WriteFile.
 *
 * Decisions where Windows behaviour cannot carry over:
 *  - The standard handles wrap descriptors 0, 1 and 2. They live for the whole process:
 *    CloseHandle on one succeeds and leaves the descriptor open, as the caller does not
 *    own it. A descriptor that is closed gives INVALID_HANDLE_VALUE, and so does one
 *    that was closed when the process started (its number is held by a placeholder).
 *  - A "console" is a terminal. WriteConsoleW writes to it in the terminal's encoding,
 *    the user's code page (the locale's codeset, UTF-8 for C and POSIX), raw Unix bytes
 *    as they came; characters it cannot show become '?'. On anything that is
 *    not a terminal it fails with ERROR_INVALID_HANDLE, as Windows does for a redirected
 *    handle, so the caller falls back to WriteFile with bytes of its own choosing.
 *  - A Windows console does not interpret escape sequences unless the program asks for it
 *    (ENABLE_VIRTUAL_TERMINAL_PROCESSING, off by default); a terminal always would, so a
 *    file name in a message could move the cursor, rewrite the screen or set the title.
 *    WriteConsoleW therefore passes only the controls a console processes by default
 *    (BEL, BS, TAB, LF, CR) and shows every other C0 or C1 control, DEL, and a raw Unix
 *    byte in 0x80..0x9F (an 8-bit control to some terminals) as '?'.
 *  - WriteFile writes every byte: short writes and EINTR are retried. It takes the
 *    standard handles.
 */
#include "console/console.h"
#include "core/errors.h"
#include "core/guard.h"
#include "core/handles.h"
#include "core/unique_fd.h"
#include "locale/userlocale.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(console);

namespace {

struct standard_stream : host::object {
    int fd;
    explicit standard_stream(int d) : host::object(host::object::std_stream), fd(d) {}
    bool closable() const override { return false; }
    int descriptor() const override { return fd; }
};

standard_stream *stream_for(int fd)
{
    /* Never destroyed: the handles stay valid until the process ends. */
    static standard_stream *streams[3] = {new standard_stream(0), new standard_stream(1),
                                          new standard_stream(2)};
    return streams[fd];
}

/* The descriptor of a standard handle, or -1 for any other handle. */
int fd_of(HANDLE h)
{
    /* The standard streams are never destroyed: the descriptor number outlives the
     * reference. */
    auto obj = host::object_of<standard_stream>(h, host::object::std_stream);
    return obj ? obj->fd : -1;
}

/* Writes all of buf: ERROR_SUCCESS, or the code of the descriptor's refusal (*done
 * counts what was written before it). */
DWORD write_all(int fd, const char *buf, size_t len, size_t *done)
{
    *done = 0;
    while (*done < len) {
        ssize_t r = write(fd, buf + *done, len - *done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return host::error_from_errno(errno);
        }
        *done += size_t(r);
    }
    return ERROR_SUCCESS;
}

bool shown_as_is(char16_t c)
{
    if (c < 0x20)
        return c == '\a' || c == '\b' || c == '\t' || c == '\n' || c == '\r';
    if (c == 0x7f || (c >= 0x80 && c <= 0x9f))
        return false;
    return !(c >= 0xdc80 && c <= 0xdc9f);
}

/* UTF-16 to the terminal's encoding, '?' where it has no character. */
std::string to_terminal(const WCHAR *text, DWORD count)
{
    std::u16string safe(text, count);
    for (char16_t &c : safe)
        if (!shown_as_is(c))
            c = u'?';
    std::u16string_view in(safe);
    /* The same encoding a pipe gets: the user's code page. */
    std::string cs = host::codepage_iconv_name(CP_OEMCP);
    if (cs == "UTF-8")
        return host::utf16_to_utf8(in);
    /* A codeset the host cannot convert to leaves ASCII, which every terminal shows. */
    std::string out;
    if (host::to_codeset(in, cs.c_str(), '?', out, nullptr, true))
        return out;
    out.clear();
    if (host::to_codeset(in, "ANSI_X3.4-1968", '?', out))
        return out;
    return host::utf16_to_utf8(in);
}

} // namespace

namespace {
bool closed_at_start[3];
} // namespace

void host::hold_closed_std_streams()
{
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        /* The lower ones are open by now, so this lands on fd itself. */
        host::unique_fd held(open("/dev/null", O_RDWR | O_CLOEXEC));
        if (held.get() == fd)
            held.release(); /* the placeholder itself, kept for good */
        else if (held.get() >= 0)
            dup3(held.get(), fd, O_CLOEXEC);
        closed_at_start[fd] = true;
    }
}

HANDLE GetStdHandle(DWORD which) try {
    int fd;
    switch (which) {
    case STD_INPUT_HANDLE: fd = 0; break;
    case STD_OUTPUT_HANDLE: fd = 1; break;
    case STD_ERROR_HANDLE: fd = 2; break;
    default:
        HOST_TRACE("(%u) not a standard handle\n", (unsigned)which);
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    if (closed_at_start[fd] || fcntl(fd, F_GETFD) == -1) {
        HOST_TRACE("(%d) descriptor is closed\n", fd);
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    return host::handle_from(stream_for(fd));
} HOST_GUARD(INVALID_HANDLE_VALUE)

BOOL WriteConsoleW(HANDLE console, const void *buffer, DWORD count, LPDWORD written,
                   LPVOID reserved) try {
    (void)reserved;
    HOST_TRACE("(%p, %s, %u, %p)\n", console,
          quor_dbgstr_wn(static_cast<const WCHAR *>(buffer), int(count)), (unsigned)count,
          (void *)written);
    if (written)
        *written = 0;
    int fd = fd_of(console);
    if (fd < 0 || !isatty(fd)) {
        HOST_TRACE("handle %p is not a console\n", console);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!buffer && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string bytes = count ? to_terminal(static_cast<const WCHAR *>(buffer), count)
                              : std::string();
    size_t done;
    DWORD error = write_all(fd, bytes.data(), bytes.size(), &done);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    /* Counted in characters of the caller's text, as on Windows. */
    if (written)
        *written = count;
    return TRUE;
} HOST_GUARD(FALSE)

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPVOID overlapped) try {
    HOST_TRACE("(%p, %p, %u, %p, %p)\n", file, buffer, (unsigned)count, (void *)written, overlapped);
    if (written)
        *written = 0;
    int fd = fd_of(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped) {
        WARN("overlapped writes are not supported\n");
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!buffer && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t done;
    DWORD error = write_all(fd, static_cast<const char *>(buffer), count, &done);
    if (written)
        *written = DWORD(done);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
} HOST_GUARD(FALSE)
