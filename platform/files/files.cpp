/*
 * Files: CreateFileW, GetFinalPathNameByHandleW, GetFileAttributesW. (CloseHandle is the
 * handle table's; the find calls are in find.cpp.)
 *
 * Decisions where Windows behaviour cannot carry over:
 * - Names go through the drive table (names.cpp); "\\?\unix/..." opens a Unix name.
 * - POSIX has no share modes: the share argument is accepted and has no effect. Access 0
 *   (query only) opens the name without reading it (O_PATH), as Windows allows.
 * - Opening never blocks: a FIFO or device is opened non-blocking and then switched back,
 *   so a name from outside cannot hang the caller. A terminal never becomes the
 *   controlling terminal.
 * - A handle is inheritable only when the security attributes ask for it (close-on-exec
 *   otherwise), which is what CreateProcessW's handle inheritance relies on.
 * - A CreateFileW that fails has created and truncated nothing: its object and its place
 *   in the handle table are had before the open, so running out of memory cannot come
 *   after it.
 * - GetFinalPathNameByHandleW gives "\\?\" + the DOS name of the real folder that holds
 *   what was opened, and the last component as it was opened: a symbolic link there is
 *   not followed, because on Unix a link's own name selects what a program does (unxz is
 *   xz, every applet of a multi-call program a link to it). Otherwise it is the kernel's
 *   name of the open file (links resolved, renames followed). A file on no drive is given
 *   as "\\?\unix" + its Unix name, which opens it again.
 * - Attributes: FILE_ATTRIBUTE_DIRECTORY for a directory, otherwise
 *   FILE_ATTRIBUTE_NORMAL, with READONLY when the caller may not write it; HIDDEN for a
 *   name beginning with a dot (directories too). A name its folder's kept listing lacks
 *   costs one stat of the folder.
 */
#include "core/errors.h"
#include "core/guard.h"
#include "core/handles.h"
#include "core/unique_fd.h"
#include "files/files.h"
#include "files/names.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(file);

namespace host {

DWORD attributes_of(const struct stat &st, bool may_write, std::string_view name)
{
    DWORD attrs;
    if (S_ISDIR(st.st_mode)) {
        attrs = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        attrs = FILE_ATTRIBUTE_NORMAL;
        if (!may_write)
            attrs |= FILE_ATTRIBUTE_READONLY;
    }
    bool hidden = name.size() > 1 && name[0] == '.' && name != "..";
    if (hidden)
        attrs |= FILE_ATTRIBUTE_HIDDEN;
    return attrs;
}

} // namespace host

namespace {

struct file_object : host::object {
    host::unique_fd fd;
    std::string opened; /* the Unix name it was opened by, for its final name */
    explicit file_object(std::string name) : object(file), opened(std::move(name)) {}
    int descriptor() const override { return fd.get(); }
};

std::string last_unix_component(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* ---- CreateFileW ---- */

int open_flags(DWORD access, DWORD creation, const SECURITY_ATTRIBUTES *sa)
{
    int oflags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (sa && sa->bInheritHandle)
        oflags &= ~O_CLOEXEC;
    bool reading = access & GENERIC_READ, writing = access & GENERIC_WRITE;
    if (reading && writing)
        oflags |= O_RDWR;
    else if (writing)
        oflags |= O_WRONLY;
    else if (reading)
        oflags |= O_RDONLY;
    else if (creation == OPEN_EXISTING)
        oflags = (oflags & O_CLOEXEC) | O_PATH; /* O_PATH would ignore O_CREAT */
    else
        oflags |= O_RDONLY;
    return oflags;
}

/* Opens by the disposition into fd: ERROR_SUCCESS, or the code of why not. *existed
 * tells "was there" from "created" for the two dispositions that do either. */
DWORD open_by_disposition(const char *path, int oflags, DWORD creation, bool writing,
                          mode_t mode, host::unique_fd &fd, bool *existed)
{
    int opened = -1;
    switch (creation) {
    case OPEN_EXISTING:
        opened = host::open_retry(path, oflags);
        break;
    case TRUNCATE_EXISTING:
        if (!writing)
            return ERROR_INVALID_PARAMETER;
        opened = host::open_retry(path, oflags | O_TRUNC);
        break;
    case CREATE_NEW:
        opened = host::open_retry(path, oflags | O_CREAT | O_EXCL, mode);
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        /* Someone may remove or create the file in between: a few rounds settle it. */
        for (int tries = 0; opened < 0 && tries < 8; tries++) {
            opened = host::open_retry(path, oflags | O_CREAT | O_EXCL, mode);
            if (opened >= 0 || errno != EEXIST)
                break;
            opened = host::open_retry(path, oflags | (creation == CREATE_ALWAYS ? O_TRUNC : 0));
            *existed = opened >= 0;
            if (opened < 0 && errno != ENOENT)
                break;
        }
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    if (opened < 0) {
        int err = errno;
        HOST_TRACE("%s: %s\n", path, strerror(err));
        return err == EEXIST ? ERROR_FILE_EXISTS : host::error_from_errno(err);
    }
    fd.reset(opened);
    return ERROR_SUCCESS;
}

/* ---- GetFinalPathNameByHandleW ---- */

/* The kernel's name of the open descriptor; ERROR_PATH_NOT_FOUND for an object that has
 * no name in the file system (pipe, socket). */
host::result<std::string> kernel_name(int fd)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = readlink(link, &target[0], target.size());
        if (n < 0)
            return host::failure{host::error_from_errno(errno)};
        if (size_t(n) < target.size()) {
            target.resize(size_t(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (target.empty() || target[0] != '/')
        return host::failure{ERROR_PATH_NOT_FOUND};
    /* The kernel marks a name that was removed while open; Windows still gives the name
     * a file with a pending delete had, so the mark goes (only when no link is left, as
     * a name may really end that way). */
    static const char deleted_mark[] = " (deleted)";
    const size_t mark_len = sizeof deleted_mark - 1;
    struct stat st;
    if (target.size() > mark_len &&
        target.compare(target.size() - mark_len, mark_len, deleted_mark) == 0 &&
        fstat(fd, &st) == 0 && st.st_nlink == 0)
        target.resize(target.size() - mark_len);
    return target;
}

/* When the file was opened through a symbolic link in the last component that still
 * leads to it: the real folder of the link and the link's name. Empty otherwise. */
std::string link_name(const file_object &f)
{
    const std::string &opened = f.opened;
    size_t slash = opened.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == opened.size())
        return std::string();
    struct stat link_st, via, held;
    if (lstat(opened.c_str(), &link_st) != 0 || !S_ISLNK(link_st.st_mode) ||
        stat(opened.c_str(), &via) != 0 || fstat(f.fd.get(), &held) != 0 ||
        via.st_dev != held.st_dev || via.st_ino != held.st_ino)
        return std::string();
    std::string folder = slash == 0 ? std::string("/") : opened.substr(0, slash);
    std::unique_ptr<char, void (*)(void *)> real(realpath(folder.c_str(), nullptr), free);
    if (!real)
        return std::string();
    std::string name = real.get();
    if (name != "/")
        name += '/';
    return name + opened.substr(slash + 1);
}

} // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD creation, DWORD flags, HANDLE template_file) try
{
    HOST_TRACE("(%s, %#x, %#x, %p, %u, %#x, %p)\n", debugstr_w(name), access, share, (void *)sa,
               creation, flags, template_file);
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    host::result<std::string> path = host::dos_to_unix(name);
    if (!path) {
        SetLastError(path.code);
        return INVALID_HANDLE_VALUE;
    }

    /* Everything that allocates comes first: once the file is created or truncated,
     * nothing may fail for want of memory. */
    host::pending_handle pending(std::make_unique<file_object>(std::move(path.value)));
    auto *f = static_cast<file_object *>(pending.get());
    int oflags = open_flags(access, creation, sa);
    mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    bool existed = false;
    DWORD error = open_by_disposition(f->opened.c_str(), oflags, creation, access & GENERIC_WRITE,
                                      mode, f->fd, &existed);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(f->fd.get(), &st) == 0 && S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        SetLastError(ERROR_ACCESS_DENIED); /* Windows opens a directory only with backup semantics */
        return INVALID_HANDLE_VALUE;
    }
    if (!(oflags & O_PATH)) {
        int fl = fcntl(f->fd.get(), F_GETFL);
        if (fl >= 0)
            fcntl(f->fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return pending.hand_out();
}
HOST_GUARD(INVALID_HANDLE_VALUE)

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD size, DWORD flags) try
{
    HOST_TRACE("(%p, %p, %u, %#x)\n", file, path, size, flags);
    auto f = host::object_of<file_object>(file, host::object::file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
        WARN("flags %#x not supported\n", flags);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string target = link_name(*f);
    if (target.empty()) {
        host::result<std::string> name = kernel_name(f->fd.get());
        if (!name) {
            SetLastError(name.code);
            return 0;
        }
        target = std::move(name.value);
    }
    host::result<std::u16string> dos = host::unix_to_dos(target);
    std::u16string result;
    if (dos)
        result = u"\\\\?\\" + dos.value;
    else
        result = u"\\\\?\\unix" + host::utf8_to_utf16(target);
    if (!path || size <= result.size())
        return DWORD(result.size() + 1);
    std::memcpy(path, result.data(), result.size() * sizeof(WCHAR));
    path[result.size()] = 0;
    return DWORD(result.size());
}
HOST_GUARD(DWORD(0))

DWORD GetFileAttributesW(LPCWSTR name) try
{
    HOST_TRACE("(%s)\n", debugstr_w(name));
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    host::result<std::string> path = host::dos_to_unix_existing(name);
    if (!path) {
        SetLastError(path.code);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (stat(path.value.c_str(), &st) != 0) {
        int err = errno;
        SetLastError(err == ENOENT ? ERROR_FILE_NOT_FOUND : host::error_from_errno(err));
        return INVALID_FILE_ATTRIBUTES;
    }
    bool may_write = faccessat(AT_FDCWD, path.value.c_str(), W_OK, AT_EACCESS) == 0;
    return host::attributes_of(st, may_write, last_unix_component(path.value));
}
HOST_GUARD(INVALID_FILE_ATTRIBUTES)
