/*
 * cmd.exe's run from wmain: the switch, the shell, and the shell in cmd.exe's place.
 *
 * Only the first argument may be a switch, compared whole and ignoring case as the
 * platform's programs compare options: "/c" and "/k" take every argument after them as
 * the words of one command line, "/?" asks for the usage text. Anything else there is
 * refused with a line that names it, before any shell runs: a misspelt switch must not
 * turn into a command.
 */
#include <cstring>

#include <quor/debug.h>

#include "cmd.h"

QUOR_DEFAULT_DEBUG_CHANNEL(cmd);

static BOOL is_switch(const WCHAR *arg, const WCHAR *name)
{
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, arg, -1, name, -1) == CSTR_EQUAL;
}

/* The words joined by blanks, as cmd.exe on Windows reads the rest of its line. */
static WCHAR *join_words(WCHAR **words)
{
    size_t len = 1;
    WCHAR *line, *p;

    for (WCHAR **w = words; *w; w++)
        len += wcslen(*w) + 1;
    line = p = alloc_wchars_or_die(len);
    for (WCHAR **w = words; *w; w++) {
        if (w != words)
            *p++ = ' ';
        size_t n = wcslen(*w);
        memcpy(p, *w, n * sizeof(WCHAR));
        p += n;
    }
    *p = 0;
    return line;
}

int wmain(int argc, WCHAR **argv, WCHAR **envp)
{
    const WCHAR *shell;
    WCHAR *line;

    (void)envp;
    if (argc < 2)
        exec_shell(user_shell(), NULL);
    if (argv[1][0] != '/')
        bad_argument(MSG_CMD_NOT_A_SWITCH, argv[1]);
    if (is_switch(argv[1], u"/?"))
        usage();
    if (!is_switch(argv[1], u"/c") && !is_switch(argv[1], u"/k"))
        bad_argument(MSG_CMD_BAD_SWITCH, argv[1]);

    shell = user_shell();
    line = join_words(argv + 2);
    TRACE("%s %s\n", debugstr_w(argv[1]), debugstr_w(line));
    if (is_switch(argv[1], u"/c"))
        exec_shell(shell, line);
    if (*line)
        run_words(shell, line);
    exec_shell(shell, NULL);
}
