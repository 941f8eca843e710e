/*
 * A Unix file name as a Windows path: the platform knows which drive maps which Unix
 * directory, so the file is opened in the platform's Unix name space and the platform is
 * asked for the DOS name of what it opened.
 */
#include <cstring>

#include "elvet.h"

static const WCHAR unix_prefix[] = u"\\\\?\\unix";
static const size_t prefix_len = ARRAY_SIZE(unix_prefix) - 1;

BOOL is_unix_space_name(const WCHAR *name)
{
    return !wcsncmp(name, unix_prefix, prefix_len) && name[prefix_len] == '/';
}

/* Does a component of the DOS name end in a dot or a blank? The DOS rules drop those when
 * the name is used without its "\\?\", so it would then stand for another file. */
static BOOL has_trimmed_component(const WCHAR *name)
{
    for (const WCHAR *p = name; *p; p++) {
        if ((*p == '.' || *p == ' ') && (p[1] == '\\' || !p[1])) {
            const WCHAR *start = p;
            while (start > name && start[-1] != '\\')
                start--;
            /* "." and ".." are no names of their own. */
            BOOL dots_only = TRUE;
            for (const WCHAR *q = start; q <= p; q++)
                if (*q != '.')
                    dots_only = FALSE;
            if (!dots_only || p - start >= 2)
                return TRUE;
        }
    }
    return FALSE;
}

WCHAR *get_dos_filename(const WCHAR *unix_file)
{
    DWORD size = wcslen(unix_file) + ARRAY_SIZE(unix_prefix);
    WCHAR *path = alloc_wchars_or_die(size, unix_file);
    HANDLE handle;
    DWORD len;

    wcscpy(path, unix_prefix);
    wcscat(path, unix_file);
    handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        fatal_string(MSG_UNIX_NAME_FAILED);

    len = GetFinalPathNameByHandleW(handle, path, size, 0);
    if (len > size) {
        /* The normalised name can be longer than the Unix one (a symlink to a longer
         * path): ask again with the size the call reported. */
        size = len;
        path = alloc_wchars_or_die(size, unix_file);
        len = GetFinalPathNameByHandleW(handle, path, size, 0);
    }
    CloseHandle(handle);

    if (!len || len >= size) {
        /* No DOS name to be had: go on with the Unix-space name, which the platform opens
         * all the same, rather than with a buffer the call may have left undefined. */
        wcscpy(path, unix_prefix);
        wcscat(path, unix_file);
        return path;
    }
    /* "\\?\X:..." loses its "\\?\"; a name without a drive letter keeps it, and so does
     * one that would lose a trailing dot or blank of a component without it. */
    if (len > 6 && path[5] == ':' && !has_trimmed_component(path + 4))
        return path + 4;
    return path;
}

/* Everything before the last backslash: "C:" for a file in a drive root, "" without one.
 * A file on no drive keeps its Unix-space name, whose separator is '/': its directory is
 * cut at the last slash ("\\?\unix/" for the root), since the backslash of the prefix
 * would leave "\\?", which names no directory at all. */
WCHAR *get_parent_dir(const WCHAR *path)
{
    const WCHAR *last_slash;
    size_t len;

    if (is_unix_space_name(path)) {
        last_slash = wcsrchr(path, '/');
        if (last_slash == path + prefix_len)
            last_slash++; /* the root keeps its slash */
    } else {
        last_slash = wcsrchr(path, '\\');
    }
    len = last_slash ? (size_t)(last_slash - path) + 1 : 1;
    WCHAR *result = alloc_wchars_or_die(len, path);

    memcpy(result, path, (len - 1) * sizeof(WCHAR));
    result[len - 1] = 0;
    return result;
}
