/*
 * The executable search: a name with a directory part in that directory only, a bare name
 * in the current directory (where the platform allows it: NeedCurrentDirectoryForExePathW)
 * and then along PATH; in each directory the name itself (when it carries a suffix), then
 * the name with each PATHEXT suffix as written. A directory that the platform shows by its
 * Unix name (one on no drive) is joined to the name with '/'. The first candidate
 * that exists wins, a directory as much as a file. The walk of the suffix list is shared
 * with the shell start's PATHEXT retry.
 *
 * Working storage is fixed-size: about 33 KB, too much for the stack under a small stack
 * limit (a shell runs in 16 KB), so its arrays are static and each call sets them up
 * anew; the launcher makes one search, from its only thread. Nothing is ever written past
 * them: a name whose full form or stem does not fit ends the search with FALSE (there is
 * nothing else to look for); a search-list entry, a directory whose full form cannot be
 * had or does not fit, or a candidate that would not fit is skipped, and the search goes
 * on with the next one.
 */
#include <cstring>

#include <quor/debug.h>

#include "elvet.h"

QUOR_DEFAULT_DEBUG_CHANNEL(elvet);

static const WCHAR default_pathext[] = u".bat;.com;.cmd;.exe";

/* The next entry of the search list into entry; a semicolon between double quotes does not
 * end it. Returns where the following entry begins, or null after the last one. FALSE in
 * *fits when the entry does not fit (it is then skipped). */
static WCHAR *next_entry(WCHAR *pathposn, WCHAR *entry, size_t size, BOOL *fits)
{
    BOOL inside_quotes = FALSE;
    WCHAR *end = pathposn;

    while (*end && (*end != ';' || inside_quotes)) {
        if (*end == '"')
            inside_quotes = !inside_quotes;
        end++;
    }
    *fits = (size_t)(end - pathposn) < size;
    if (*fits) {
        memcpy(entry, pathposn, (end - pathposn) * sizeof(WCHAR));
        entry[end - pathposn] = 0;
    }
    return *end ? end + 1 : NULL;
}

/* Each enclosing quote goes on its own: one at either end only is removed too. */
static void remove_quotes(WCHAR *thisDir, WCHAR *temp)
{
    size_t len = wcslen(thisDir);

    if (len && thisDir[len - 1] == '"')
        thisDir[len - 1] = 0;
    wcscpy(temp, thisDir[0] == '"' ? thisDir + 1 : thisDir);
}

/* A query that failed for want of memory says nothing of the folder: going on could run
 * a later folder's program instead, so the search ends there with the error. */
static void stop_without_memory(const WCHAR *firstParam)
{
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY)
        fatal_string_error(MSG_LAUNCH_FAILED, ERROR_NOT_ENOUGH_MEMORY, firstParam);
}

static BOOL exists(const WCHAR *candidate, const WCHAR *firstParam)
{
    if (GetFileAttributesW(candidate) != INVALID_FILE_ATTRIBUTES)
        return TRUE;
    stop_without_memory(firstParam);
    return FALSE;
}

const WCHAR *next_list_item(const WCHAR *item, size_t *len)
{
    const WCHAR *end = wcschr(item, ';');

    *len = end ? (size_t)(end - item) : wcslen(item);
    return end ? end + 1 : NULL;
}

/* Candidates in one directory (thisDir holds its full form); TRUE with the winner in
 * thisDir. Positions are indices into thisDir, so no bound ever forms a pointer past it. */
static BOOL search_dir(WCHAR *thisDir, const WCHAR *stem, BOOL extensionsupplied,
                       const WCHAR *pathext, const WCHAR *firstParam)
{
    WIN32_FIND_DATAW finddata;
    size_t len = wcslen(thisDir), stemlen = wcslen(stem), pos, extlen;
    const WCHAR *ext, *next;
    HANDLE find;

    /* A folder on no drive keeps its Unix-space name, where only '/' separates. */
    WCHAR sep = is_unix_space_name(thisDir) ? '/' : '\\';
    BOOL add_slash = !len || thisDir[len - 1] != sep;

    if (len + add_slash + stemlen >= MAX_PATH)
        return FALSE;
    if (add_slash)
        thisDir[len++] = sep;
    wcscpy(thisDir + len, stem);
    pos = len + stemlen;

    if (extensionsupplied && exists(thisDir, firstParam))
        return TRUE;

    /* One query tells whether any suffix can match here at all. */
    if (pos + 2 >= MAX_PATH)
        return FALSE;
    wcscpy(thisDir + pos, u".*");
    find = FindFirstFileW(thisDir, &finddata);
    if (find == INVALID_HANDLE_VALUE) {
        stop_without_memory(firstParam);
        return FALSE;
    }
    FindClose(find);

    /* An empty item tries the stem alone. */
    for (ext = pathext; ext; ext = next) {
        next = next_list_item(ext, &extlen);
        if (pos + extlen >= MAX_PATH)
            continue;
        memcpy(thisDir + pos, ext, extlen * sizeof(WCHAR));
        thisDir[pos + extlen] = 0;
        if (exists(thisDir, firstParam))
            return TRUE;
    }
    return FALSE;
}

BOOL search_path(const WCHAR *firstParam, WCHAR **full_path)
{
    static WCHAR pathtosearch[8192];
    static WCHAR stemofsearch[MAX_PATH];
    static WCHAR pathext[8192];
    static WCHAR thisDir[MAX_PATH], temp[MAX_PATH];
    WCHAR *pathposn;
    BOOL extensionsupplied;
    DWORD len;

    if (wcspbrk(firstParam, u"/\\:")) {
        WCHAR *lastSlash;

        /* Searched in its own directory only. Without a full form there is none. */
        len = GetFullPathNameW(firstParam, ARRAY_SIZE(pathtosearch), pathtosearch, NULL);
        if (!len || len >= ARRAY_SIZE(pathtosearch))
            return FALSE;
        lastSlash = wcsrchr(pathtosearch, '\\');
        if (!lastSlash || wcslen(lastSlash + 1) >= ARRAY_SIZE(stemofsearch))
            return FALSE;
        extensionsupplied = wcschr(lastSlash, '.') != NULL;
        wcscpy(stemofsearch, lastSlash + 1);
        lastSlash[1] = 0;
    } else {
        wcscpy(pathtosearch, u".;");
        len = GetEnvironmentVariableW(u"PATH", pathtosearch + 2, ARRAY_SIZE(pathtosearch) - 2);
        if (!len || len >= ARRAY_SIZE(pathtosearch) - 2)
            wcscpy(pathtosearch, u".");
        extensionsupplied = wcschr(firstParam, '.') != NULL;
        if (wcslen(firstParam) >= ARRAY_SIZE(stemofsearch))
            return FALSE;
        wcscpy(stemofsearch, firstParam);
        /* The current folder comes first only where the platform says a program may be
         * looked for there: not when the user turned that off, nor in a folder that other
         * users may write (a program planted there would run for whoever searches). */
        if (!NeedCurrentDirectoryForExePathW(firstParam)) {
            size_t skip = pathtosearch[1] == ';' ? 2 : 1; /* ".;" before PATH, or "." alone */

            WARN("the current folder is skipped in the search for %s\n", debugstr_w(firstParam));
            memmove(pathtosearch, pathtosearch + skip,
                    (wcslen(pathtosearch + skip) + 1) * sizeof(WCHAR));
        }
    }

    len = GetEnvironmentVariableW(u"PATHEXT", pathext, ARRAY_SIZE(pathext));
    if (!len || len >= ARRAY_SIZE(pathext))
        wcscpy(pathext, default_pathext);

    TRACE("Searching in '%s' for '%s'\n", debugstr_w(pathtosearch), debugstr_w(stemofsearch));

    /* An empty list (no PATH, and the current folder skipped) names no folder at all. */
    for (pathposn = *pathtosearch ? pathtosearch : NULL; pathposn;) {
        BOOL fits;

        memset(thisDir, 0, sizeof(thisDir));
        pathposn = next_entry(pathposn, thisDir, ARRAY_SIZE(thisDir), &fits);
        if (!fits)
            continue;
        remove_quotes(thisDir, temp);
        /* An entry that cannot be resolved (the empty one, for instance) names no
         * directory: skipped, rather than searched under a made-up name. */
        len = GetFullPathNameW(temp, ARRAY_SIZE(thisDir), thisDir, NULL);
        if (!len || len >= ARRAY_SIZE(thisDir))
            continue;
        if (search_dir(thisDir, stemofsearch, extensionsupplied, pathext, firstParam)) {
            WCHAR *found = _wcsdup(thisDir);

            check_alloc(found, firstParam);
            *full_path = found;
            return TRUE;
        }
    }
    return FALSE;
}
