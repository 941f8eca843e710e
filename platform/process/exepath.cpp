/*
 * NeedCurrentDirectoryForExePathW: may a search for a program look in the current folder?
 *
 * As documented: a name with a backslash is always looked for where it says (TRUE); else
 * FALSE when the environment has NoDefaultCurrentDirectoryInExePath, whatever its value.
 *
 * Where Windows behaviour cannot carry over: a Unix user's current folder is often one that
 * others share (/tmp, a colleague's home), and a program planted there under a common name
 * would run for whoever searches it first, root included. So the answer is FALSE too when
 * the folder may be written by another user: writable by all, writable by a group that
 * holds anyone but the caller, or owned by someone who is neither the caller nor root (an
 * owner can always make it writable). A user's own folder in a group of their own, the
 * usual private group, still counts as theirs. A folder that cannot be examined is not
 * searched either: nothing could be found in it.
 */
#include <windows.h>

#include <quor/debug.h>

#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/guard.h"

QUOR_DEFAULT_DEBUG_CHANNEL(process);

namespace {

/* Does the group hold anyone but the caller? Its listed members, and the caller only if it
 * is the caller's own primary group (other users of it as a primary group are not listed;
 * such a sharing is rare and chosen by an administrator). */
bool group_holds_others(gid_t gid)
{
    if (gid != getegid())
        return true;
    struct group *g = getgrgid(gid);
    if (!g || !g->gr_mem)
        return false;
    struct passwd *me = getpwuid(geteuid());
    for (char **m = g->gr_mem; *m; ++m)
        if (!me || strcmp(*m, me->pw_name) != 0)
            return true;
    return false;
}

/* Why others may write the folder, or null when they may not. */
const char *writable_by_others(const struct stat &st)
{
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return "it belongs to another user";
    if (st.st_mode & S_IWOTH)
        return "every user may write it";
    if ((st.st_mode & S_IWGRP) && group_holds_others(st.st_gid))
        return "its group may write it";
    return nullptr;
}

} // namespace

BOOL WINAPI NeedCurrentDirectoryForExePathW(LPCWSTR exe_name) try {
    HOST_TRACE("%s\n", debugstr_w(exe_name));
    if (exe_name && wcschr(exe_name, u'\\'))
        return TRUE;
    if (GetEnvironmentVariableW(u"NoDefaultCurrentDirectoryInExePath", nullptr, 0)) {
        HOST_TRACE("NoDefaultCurrentDirectoryInExePath is set\n");
        return FALSE;
    }
    struct stat st;
    if (stat(".", &st) != 0) {
        HOST_TRACE("the current folder cannot be examined\n");
        return FALSE;
    }
    if (const char *why = writable_by_others(st)) {
        HOST_TRACE("not the current folder: %s\n", why);
        return FALSE;
    }
    return TRUE;
} HOST_GUARD(FALSE)
