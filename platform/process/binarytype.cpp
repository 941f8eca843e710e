/*
 * GetBinaryTypeW: what the host can start directly.
 *
 * Non-zero (type SCS_64BIT_BINARY) for a regular file the caller may execute that is an
 * ELF image or a script beginning with "#!"; 0 for everything else (documents, folders,
 * devices, Windows images, missing files), which the launcher then hands to the shell.
 * A file the caller may execute but not read is taken as a program: exec needs no read
 * permission for an ELF image, and the kernel has the last word at the start anyway.
 *
 * Also the layer's own look at a program before it is started (binarytype.h): whether a file is
 * an image exec takes, and the code a start of it would fail with.
 */
#include "core/errors.h"
#include "core/guard.h"
#include "core/unique_fd.h"
#include "files/names.h"
#include "process/binarytype.h"

#include <windows.h>

#include <quor/debug.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(process);

namespace host {

bool parent_dir_exists(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return true;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_program_image(const std::string &path)
{
    /* O_NONBLOCK: the file may have been swapped for a FIFO since the caller's stat. */
    unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() == -1)
        return errno == EACCES;
    struct stat st;
    unsigned char head[4] = {0, 0, 0, 0};
    ssize_t n = 0;
    if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        do
            n = read(fd.get(), head, sizeof head);
        while (n == -1 && errno == EINTR);
    }
    return (n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
           (n >= 2 && head[0] == '#' && head[1] == '!');
}

DWORD program_start_check(const std::string &program)
{
    struct stat st;
    if (stat(program.c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOTDIR || err == ELOOP || (err == ENOENT && !parent_dir_exists(program)))
            return ERROR_PATH_NOT_FOUND;
        return error_from_errno(err);
    }
    if (S_ISDIR(st.st_mode) || faccessat(AT_FDCWD, program.c_str(), X_OK, AT_EACCESS) != 0)
        return ERROR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode) || !is_program_image(program))
        return ERROR_BAD_EXE_FORMAT;
    return ERROR_SUCCESS;
}

} // namespace host

BOOL WINAPI GetBinaryTypeW(LPCWSTR name, LPDWORD type) try
{
    HOST_TRACE("%s\n", debugstr_w(name));
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    host::result<std::string> unix_name = host::unix_name_of(name);
    if (!unix_name) {
        SetLastError(unix_name.code);
        return FALSE;
    }
    const std::string &path = unix_name.value;

    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(host::error_from_errno(errno));
        return FALSE;
    }
    if (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }

    bool program = host::is_program_image(path);
    if (!program) {
        HOST_TRACE("%s is no program\n", path.c_str());
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    if (type)
        *type = SCS_64BIT_BINARY;
    return TRUE;
} HOST_GUARD(FALSE)
