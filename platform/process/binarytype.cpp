/*
 * GetBinaryTypeW: what the host can start directly.
 *
 * Non-zero (type SCS_64BIT_BINARY) for a regular file the caller may execute that is an
 * ELF image or a script beginning with "#!"; 0 for everything else (documents, folders,
 * devices, Windows images, missing files), which the launcher then hands to the shell.
 * A file the caller may execute but not read is taken as a program: exec needs no read
 * permission for an ELF image, and the kernel has the last word at the start anyway.
 */
#include "host.h"

#include <quor/debug.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(process);

BOOL WINAPI GetBinaryTypeW(LPCWSTR name, LPDWORD type) try
{
    HOST_TRACE("%s\n", debugstr_w(name));
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    if (!host::full_unix_name(name, path))
        return FALSE;

    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(host::error_from_errno(errno));
        return FALSE;
    }
    if (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }

    bool program = false;
    /* O_NONBLOCK: the file may have been swapped for a FIFO since the stat. */
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd == -1) {
        program = errno == EACCES;
    } else {
        struct stat fst;
        unsigned char head[4] = {0, 0, 0, 0};
        ssize_t n = 0;
        if (fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode)) {
            do
                n = read(fd, head, sizeof head);
            while (n == -1 && errno == EINTR);
        }
        close(fd);
        program = (n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
                  (n >= 2 && head[0] == '#' && head[1] == '!');
    }
    if (!program) {
        HOST_TRACE("%s is no program\n", path.c_str());
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    if (type)
        *type = SCS_64BIT_BINARY;
    return TRUE;
} HOST_GUARD(FALSE)
