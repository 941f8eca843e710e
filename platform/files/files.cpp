/*
 * Files: CreateFileW, GetFinalPathNameByHandleW, GetFileAttributesW, FindFirstFileW,
 * FindNextFileW, FindClose. (CloseHandle is the handle table's.)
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
 * - GetFinalPathNameByHandleW resolves what the descriptor refers to (the kernel's name
 *   of /proc/self/fd/N, symlinks resolved) and gives "\\?\" + its DOS name; a file on no
 *   drive is given as "\\?\unix" + its Unix name, which opens it again.
 * - Attributes: FILE_ATTRIBUTE_DIRECTORY for a directory, otherwise
 *   FILE_ATTRIBUTE_NORMAL, with READONLY when the caller may not write it; HIDDEN for a
 *   name beginning with a dot (directories too).
 * - FindFirstFileW reads the directory once in one pass and keeps the matches;
 *   FindNextFileW hands them out. "." and ".." are listed except in a drive's root, as
 *   on Windows. Names that a DOS name cannot hold are listed in their DOS form
 *   (U+F000 + the character).
 */
#include "files/names.h"
#include "files/wildcard.h"

#include <quor/debug.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFAULT_DEBUG_CHANNEL(file);

namespace {

struct file_object : host::object {
    int fd;
    explicit file_object(int f) : object(file), fd(f) {}
    ~file_object() override { close(fd); }
};

struct find_entry {
    std::string unix_name;
    std::u16string dos_name;
};

struct find_object : host::object {
    int dirfd = -1;
    std::vector<find_entry> entries;
    size_t next = 0;
    find_object() : object(find) {}
    ~find_object() override
    {
        if (dirfd >= 0)
            close(dirfd);
    }
};

void set_errno_error(int err)
{
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : host::error_from_errno(err));
}

int open_retry(const char *path, int flags, mode_t mode)
{
    int fd;
    do
        fd = open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string last_unix_component(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool hidden_name(const std::string &name)
{
    return name.size() > 1 && name[0] == '.' && name != "..";
}

void to_filetime(const struct timespec &ts, FILETIME &ft)
{
    /* 100-ns units since 1601-01-01. */
    unsigned long long t =
        (static_cast<unsigned long long>(ts.tv_sec) + 11644473600ull) * 10000000ull +
        static_cast<unsigned long long>(ts.tv_nsec) / 100;
    ft.dwLowDateTime = DWORD(t);
    ft.dwHighDateTime = DWORD(t >> 32);
}

DWORD attributes_of(const struct stat &st, bool may_write, const std::string &name)
{
    DWORD attrs;
    if (S_ISDIR(st.st_mode)) {
        attrs = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        attrs = FILE_ATTRIBUTE_NORMAL;
        if (!may_write)
            attrs |= FILE_ATTRIBUTE_READONLY;
    }
    if (hidden_name(name))
        attrs |= FILE_ATTRIBUTE_HIDDEN;
    return attrs;
}

/* ---- Find ---- */

struct find_scan {
    const host::wildcard *mask;
    bool skip_dots;
    std::vector<find_entry> *out;
};

bool forbidden_byte(unsigned char b)
{
    return b < 32 || b == '"' || b == '*' || b == ':' || b == '<' || b == '>' || b == '?' ||
           b == '\\' || b == '|';
}

/* TRUE when the name surely fails the mask's literal start; decided on the bytes alone
 * while both sides are ASCII, so most entries of a large directory cost a byte test. */
bool quick_reject(const std::u16string &prefix, const char *name, size_t len)
{
    for (size_t k = 0; k < prefix.size(); k++) {
        char16_t p = prefix[k];
        if (p >= 0x80)
            return false;
        if (k >= len)
            return true;
        unsigned char b = static_cast<unsigned char>(name[k]);
        if (b >= 0x80)
            return false;
        if (forbidden_byte(b))
            return true; /* its DOS form is U+F000 + b, never an ASCII character */
        char16_t f = (b >= 'A' && b <= 'Z') ? char16_t(b + 32) : char16_t(b);
        if (f != p)
            return true;
    }
    return false;
}

void find_visit(find_scan *s, std::string_view name)
{
    if (s->skip_dots && (name == "." || name == ".."))
        return;
    if (quick_reject(s->mask->prefix, name.data(), name.size()))
        return;
    std::u16string dos = host::dos_component(name);
    if (!host::match_mask(*s->mask, dos))
        return;
    s->out->push_back(find_entry{std::string(name), std::move(dos)});
}

/* Fills data with the entry's details; FALSE when it vanished in the meantime. */
bool fill_find_data(int dirfd, const find_entry &e, WIN32_FIND_DATAW *data)
{
    struct stat st;
    if (fstatat(dirfd, e.unix_name.c_str(), &st, 0) != 0 &&
        fstatat(dirfd, e.unix_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    std::memset(data, 0, sizeof *data);
    bool may_write = faccessat(dirfd, e.unix_name.c_str(), W_OK, AT_EACCESS) == 0;
    data->dwFileAttributes = attributes_of(st, may_write, e.unix_name);
    to_filetime(st.st_ctim, data->ftCreationTime);
    to_filetime(st.st_atim, data->ftLastAccessTime);
    to_filetime(st.st_mtim, data->ftLastWriteTime);
    if (!S_ISDIR(st.st_mode)) {
        unsigned long long size = static_cast<unsigned long long>(st.st_size);
        data->nFileSizeHigh = DWORD(size >> 32);
        data->nFileSizeLow = DWORD(size);
    }
    /* A Unix name has at most 255 bytes, so its DOS form fits; stay inside regardless. */
    size_t n = e.dos_name.size() < MAX_PATH - 1 ? e.dos_name.size() : MAX_PATH - 1;
    std::memcpy(data->cFileName, e.dos_name.data(), n * sizeof(WCHAR));
    data->cFileName[n] = 0;
    return true;
}

bool next_entry(find_object *f, WIN32_FIND_DATAW *data)
{
    while (f->next < f->entries.size()) {
        if (fill_find_data(f->dirfd, f->entries[f->next++], data))
            return true;
    }
    return false;
}

} // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD creation, DWORD flags, HANDLE template_file)
{
    HOST_TRACE("(%s, %#x, %#x, %p, %u, %#x, %p)\n", debugstr_w(name), access, share, (void *)sa,
          creation, flags, template_file);
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path;
    if (!host::dos_to_unix(name, path))
        return INVALID_HANDLE_VALUE;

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
    mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    int fd = -1;
    bool existed = false;
    switch (creation) {
    case OPEN_EXISTING:
        fd = open_retry(path.c_str(), oflags, 0);
        break;
    case TRUNCATE_EXISTING:
        if (!writing) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        fd = open_retry(path.c_str(), oflags | O_TRUNC, 0);
        break;
    case CREATE_NEW:
        fd = open_retry(path.c_str(), oflags | O_CREAT | O_EXCL, mode);
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        /* Tells apart "created" from "was there" (ERROR_ALREADY_EXISTS on success). */
        for (int tries = 0; fd < 0 && tries < 8; tries++) {
            fd = open_retry(path.c_str(), oflags | O_CREAT | O_EXCL, mode);
            if (fd >= 0 || errno != EEXIST)
                break;
            fd = open_retry(path.c_str(), oflags | (creation == CREATE_ALWAYS ? O_TRUNC : 0), 0);
            existed = fd >= 0;
            if (fd < 0 && errno != ENOENT)
                break;
        }
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        int err = errno;
        HOST_TRACE("%s: %s\n", path.c_str(), strerror(err));
        set_errno_error(err);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        close(fd); /* Windows opens a directory only with backup semantics */
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!(oflags & O_PATH)) {
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0)
            fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    auto *obj = new (std::nothrow) file_object(fd);
    if (!obj) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return host::handle_from(obj);
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR path, DWORD size, DWORD flags)
{
    HOST_TRACE("(%p, %p, %u, %#x)\n", file, path, size, flags);
    auto f = host::object_from<file_object>(file, host::object::file);
    if (!f)
        return 0;
    if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
        WARN("flags %#x not supported\n", flags);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", f->fd);
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = readlink(link, &target[0], target.size());
        if (n < 0) {
            SetLastError(host::error_from_errno(errno));
            return 0;
        }
        if (size_t(n) < target.size()) {
            target.resize(size_t(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (target.empty() || target[0] != '/') {
        SetLastError(ERROR_PATH_NOT_FOUND); /* not a file system object (pipe, socket) */
        return 0;
    }
    /* The kernel marks a name that was removed while open; Windows still gives the name
     * a file with a pending delete had, so the mark goes (only when no link is left, as
     * a name may really end that way). */
    static const char deleted_mark[] = " (deleted)";
    const size_t mark_len = sizeof deleted_mark - 1;
    struct stat st;
    if (target.size() > mark_len &&
        target.compare(target.size() - mark_len, mark_len, deleted_mark) == 0 &&
        fstat(f->fd, &st) == 0 && st.st_nlink == 0)
        target.resize(target.size() - mark_len);
    std::u16string dos;
    std::u16string result;
    if (host::unix_to_dos(target, dos))
        result = u"\\\\?\\" + dos;
    else
        result = u"\\\\?\\unix" + host::utf8_to_utf16(target);
    if (!path || size <= result.size())
        return DWORD(result.size() + 1);
    std::memcpy(path, result.data(), result.size() * sizeof(WCHAR));
    path[result.size()] = 0;
    return DWORD(result.size());
}

DWORD GetFileAttributesW(LPCWSTR name)
{
    HOST_TRACE("(%s)\n", debugstr_w(name));
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string path;
    if (!host::dos_to_unix(name, path))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        int err = errno;
        SetLastError(err == ENOENT ? ERROR_FILE_NOT_FOUND : host::error_from_errno(err));
        return INVALID_FILE_ATTRIBUTES;
    }
    bool may_write = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    return attributes_of(st, may_write, last_unix_component(path));
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    HOST_TRACE("(%s, %p)\n", debugstr_w(pattern), (void *)data);
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string_view pat(pattern);
    /* "unix" ignores case here as it does when the name is opened. */
    bool unix_form = pat.size() > 8 && pat.compare(0, 4, u"\\\\?\\") == 0 &&
                     host::compare_folded(pat.substr(4, 4), u"unix") == 0 && pat[8] == '/';
    /* In a raw Unix name only '/' separates (a backslash is part of the name). */
    size_t sep = unix_form ? pat.find_last_of(u'/') : pat.find_last_of(u"\\/");
    std::u16string dir_part, mask;
    if (unix_form) {
        dir_part = pat.substr(0, sep == 8 ? 9 : sep);
        mask = pat.substr(sep + 1);
        /* The names are matched in DOS form, where a Unix name's backslash, colon, bar or
         * control character is U+F000 + it; the mask's wildcards stay wildcards. */
        for (char16_t &c : mask)
            if (c == '\\' || c == ':' || c == '|' || (c >= 1 && c <= 31))
                c = char16_t(0xf000 + c);
    } else if (sep != std::u16string_view::npos) {
        dir_part = pat.substr(0, sep + 1);
        mask = pat.substr(sep + 1);
    } else if (pat.size() >= 2 && pat[1] == ':' &&
               ((pat[0] >= 'A' && pat[0] <= 'Z') || (pat[0] >= 'a' && pat[0] <= 'z'))) {
        dir_part = pat.substr(0, 2);
        mask = pat.substr(2);
    } else {
        dir_part = u".";
        mask = pat;
    }
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    /* The directory, as a DOS name (to know a drive root) and as a Unix name. */
    std::u16string dos_dir;
    bool drive_root = false;
    if (dir_part.size() >= 4 && dir_part.compare(0, 4, u"\\\\?\\") == 0) {
        dos_dir = dir_part;
    } else {
        std::u16string cwd;
        bool qualified = dir_part.size() >= 3 && dir_part[1] == ':' &&
                         (dir_part[2] == '\\' || dir_part[2] == '/');
        if (!qualified && !host::current_dos_directory(cwd))
            return INVALID_HANDLE_VALUE;
        if (!host::full_path_name(dir_part, cwd, dos_dir)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        drive_root = dos_dir.size() == 3 && dos_dir[1] == ':';
    }
    std::string unix_dir;
    if (!host::dos_to_unix(dos_dir, unix_dir)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    int dirfd = open_retry(unix_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirfd < 0) {
        int err = errno;
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                      : host::error_from_errno(err));
        return INVALID_HANDLE_VALUE;
    }
    auto *f = new (std::nothrow) find_object;
    if (!f) {
        close(dirfd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    f->dirfd = dirfd;

    host::wildcard w = host::compile_mask(mask);
    if (!w.has_wildcards) {
        /* A plain name as written costs no listing; otherwise the listing finds it
         * ignoring case. */
        std::string base = host::unix_component(mask);
        struct stat st;
        if (fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            f->entries.push_back(find_entry{base, host::dos_component(base)});
    }
    if (f->entries.empty()) {
        auto names = host::directory_names(dirfd, unix_dir);
        if (!names) {
            int err = errno;
            delete f;
            SetLastError(host::error_from_errno(err));
            return INVALID_HANDLE_VALUE;
        }
        find_scan s{&w, drive_root, &f->entries};
        for (std::string_view n : *names)
            find_visit(&s, n);
    }
    if (!next_entry(f, data)) {
        delete f;
        HOST_TRACE("no match for %s\n", debugstr_w(pattern));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return host::handle_from(f);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    HOST_TRACE("(%p, %p)\n", find, (void *)data);
    auto f = host::object_from<find_object>(find, host::object::find);
    if (!f)
        return FALSE;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!next_entry(f.get(), data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    HOST_TRACE("(%p)\n", find);
    if (!host::object_from(find, host::object::find))
        return FALSE;
    return CloseHandle(find);
}
