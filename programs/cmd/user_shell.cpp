/*
 * The user's shell: SHELL when it names a program, else the login shell of the password
 * database, else /bin/sh, the one shell every Unix system has.
 *
 * "Names a program" means an absolute Unix name of a file the platform can start (an
 * ELF image or a "#!" script the user may execute): SHELL is a pathname by its
 * definition, and a relative one would be taken against whatever folder cmd.exe was
 * started in, where anyone may have left a program of that name.
 */
#include <quor/debug.h>
#include <quorunix.h>

#include "cmd.h"

QUOR_DEFAULT_DEBUG_CHANNEL(cmd);

static const WCHAR fallback_shell[] = u"/bin/sh";

static BOOL names_program(const WCHAR *name)
{
    DWORD type;

    return name[0] == '/' && GetBinaryTypeW(unix_space_name(name), &type);
}

/* A variable-length answer of the platform: asked once for its size, then for it. */
static WCHAR *from_shell_variable(void)
{
    DWORD size = GetEnvironmentVariableW(u"SHELL", NULL, 0), len;
    WCHAR *value;

    if (!size)
        return NULL;
    value = alloc_wchars_or_die(size);
    len = GetEnvironmentVariableW(u"SHELL", value, size);
    return len && len < size ? value : NULL;
}

static WCHAR *from_password_database(void)
{
    DWORD size = QuorGetLoginShellW(NULL, 0), len;
    WCHAR *value;

    if (!size)
        return NULL;
    value = alloc_wchars_or_die(size);
    len = QuorGetLoginShellW(value, size);
    return len && len < size ? value : NULL;
}

const WCHAR *user_shell(void)
{
    WCHAR *shell = from_shell_variable();

    if (shell && names_program(shell)) {
        TRACE("SHELL %s\n", debugstr_w(shell));
        return shell;
    }
    if (shell)
        WARN("SHELL %s names no program; the login shell is used\n", debugstr_w(shell));
    shell = from_password_database();
    if (shell && names_program(shell)) {
        TRACE("login shell %s\n", debugstr_w(shell));
        return shell;
    }
    if (shell)
        WARN("login shell %s names no program; %s is used\n", debugstr_w(shell),
             debugstr_w(fallback_shell));
    else
        TRACE("no login shell; %s\n", debugstr_w(fallback_shell));
    return fallback_shell;
}
