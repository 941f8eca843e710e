/*
 * cmd.exe: the platform's command interpreter on this host, a door to the user's own
 * shell rather than a second command language.
 *
 * The run, in order: wmain reads the one switch (cmd.cpp); user_shell picks the shell,
 * SHELL when it names a program, else the login shell of the password database, else
 * /bin/sh (user_shell.cpp); exec_shell replaces cmd.exe with it, interactive or with
 * one command line, and run_words runs the words of /k first (run_shell.cpp). Every
 * message is in messages.cpp; a failure ends the run there with exit code 1.
 *
 * Everything the run allocates lives until the process ends: nothing is freed.
 */
#ifndef CMD_CMD_H
#define CMD_CMD_H

#include <windows.h>

#include "resource.h"

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

/* user_shell.cpp: the shell's Unix name (never null). */
const WCHAR *user_shell(void);

/* run_shell.cpp */
/* The shell in place of cmd.exe: interactive when line is null, else running the one
 * command line and ending with its status. Does not return. */
[[noreturn]] void exec_shell(const WCHAR *shell, const WCHAR *line);
/* The shell runs line as a child of cmd.exe, which waits for it. */
void run_words(const WCHAR *shell, const WCHAR *line);
/* The Unix name as a name the platform opens directly ("\\?\unix/bin/sh"). */
WCHAR *unix_space_name(const WCHAR *unix_name);

/* messages.cpp */
[[noreturn]] void usage(void);
[[noreturn]] void bad_argument(int which, const WCHAR *arg);
[[noreturn]] void shell_failed(const WCHAR *shell, DWORD error_code);
WCHAR *alloc_wchars_or_die(size_t count);

int wmain(int argc, WCHAR **argv, WCHAR **envp);

#endif
