/*
 * Process start for the runtime's entry: __set_app_type and __wgetmainargs.
 *
 * Decisions where Windows behaviour cannot carry over:
 *  - There is no command line to split: the Unix argument vector arrives already split by
 *    whoever started us, so each word is taken as it is, and wildcards are never expanded
 *    (a Unix shell has done that already when it was wanted). The vector and environment
 *    are recorded by a function in .init_array, which glibc calls with main's own
 *    arguments before any static initialiser of the program runs.
 *  - Bytes become UTF-16 losslessly (bytes that are not UTF-8 become U+DC80..U+DCFF), so a
 *    name survives the trip back to the file system. The converted vectors live until
 *    the process ends.
 *  - A console application's standard streams are its console: one that the caller left
 *    closed is held by a placeholder, so that nothing opened later takes its number and
 *    receives what was meant for it. A windowed application's are left as they are.
 */
#include "console/console.h"
#include "core/guard.h"
#include "text/text.h"

#include <windows.h>

#include <quor/debug.h>

#include <cstdlib>
#include <cstring>

extern char **environ;

QUOR_DEFAULT_DEBUG_CHANNEL(process);

namespace {

int unix_argc;
char **unix_argv;
char **unix_envp;

void record_main_args(int argc, char **argv, char **envp)
{
    unix_argc = argc;
    unix_argv = argv;
    unix_envp = envp;
}

/* Before the program's static initialisers (priority 101 is the first one a program may
 * use), so that nothing started from them can miss the arguments. */
__attribute__((section(".init_array.00101"), used))
void (*const record_main_args_at_start)(int, char **, char **) = record_main_args;

size_t count_of(char *const *v)
{
    size_t n = 0;
    while (v && v[n])
        n++;
    return n;
}

/* A null-terminated vector of wide copies in one block: the pointers, then the texts.
 * Null when the block cannot be had. No exception may be thrown here: when memory is this
 * short, the runtime's own reserve for exceptions may never have been set up, and a throw
 * would end the process. */
WCHAR **wide_vector(char *const *v, size_t count)
{
    size_t bytes = (count + 1) * sizeof(WCHAR *);
    for (size_t i = 0; i < count; i++)
        bytes += (strlen(v[i]) + 1) * sizeof(WCHAR); /* never more units than bytes */
    auto **out = static_cast<WCHAR **>(malloc(bytes));
    if (!out)
        return nullptr;
    auto *text = reinterpret_cast<WCHAR *>(out + count + 1);
    for (size_t i = 0; i < count; i++) {
        out[i] = text;
        text += host::utf8_to_utf16(std::string_view(v[i]), text);
        *text++ = 0;
    }
    out[count] = nullptr;
    return out;
}

/* Kept to the end of the process: wmain and the environment it hands on point into them. */
WCHAR **converted_argv;
WCHAR **converted_envp;

} // namespace

void __set_app_type(int type) try {
    HOST_TRACE("(%d)\n", type);
    if (type == _CONSOLE_APP)
        host::hold_closed_std_streams();
} HOST_GUARD_VOID

int __wgetmainargs(int *argc, WCHAR ***argv, WCHAR ***envp, int expand_wildcards,
                   _startupinfo *info) try {
    HOST_TRACE("(%p, %p, %p, %d, %p)\n", (void *)argc, (void *)argv, (void *)envp,
               expand_wildcards, (void *)info);
    if (!argc || !argv || !envp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    char **env = unix_envp ? unix_envp : environ;
    size_t count = unix_argc > 0 ? size_t(unix_argc) : 0;
    if (!converted_argv)
        converted_argv = wide_vector(unix_argv, count);
    if (converted_argv && !converted_envp)
        converted_envp = wide_vector(env, count_of(env));
    if (!converted_argv || !converted_envp) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    *argc = int(count);
    *argv = converted_argv;
    *envp = converted_envp;
    return 0;
} HOST_GUARD(-1)
