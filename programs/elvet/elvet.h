/*
 * elvet: start a program, or open a document in the program associated with it.
 *
 * The run, in order: parse_command_line reads the options into opts and picks the target
 * word (options.cpp); resolve_target quotes the target's own arguments (cmdline.cpp) and
 * resolves the word by search (search.cpp) or by Unix name translation (unixname.cpp);
 * wmain starts it directly or through the shell and exits or waits. resolve_target and
 * wmain are in elvet.cpp. Every fatal path ends in messages.cpp with exit code 1.
 *
 * Everything the run allocates lives until the process ends: nothing is freed.
 */
#ifndef ELVET_ELVET_H
#define ELVET_ELVET_H

#include <windows.h>

#include "resource.h"

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

/* The one launch record: the shell request, plus what only a direct start can use. */
struct launch_options {
    SHELLEXECUTEINFOW sei;
    WCHAR *title;          /* console title of a direct start; null: none */
    DWORD creation_flags;  /* CreateProcessW flags */
    USHORT machine;        /* IMAGE_FILE_MACHINE_* to force; 0: none */
    BOOL cp_inherit;       /* the child inherits handles */
};
extern struct launch_options opts;

/* options.cpp */
BOOL is_option(const WCHAR *arg, const WCHAR *opt);
BOOL is_option_with_arg(WCHAR **argv, int *pos, const WCHAR *opt);
WCHAR *parse_title(const WCHAR *arg);
/* The option loop: sets opts to its defaults, applies the options and picks the target
 * word. Returns the index of the target's first own argument. */
int parse_command_line(int argc, WCHAR **argv, const WCHAR **file, BOOL *unix_mode,
                       BOOL *progid_open);

/* cmdline.cpp */
WCHAR *build_command_line(WCHAR **wargv);

/* search.cpp */
BOOL search_path(const WCHAR *firstParam, WCHAR **full_path);
/* One item of a semicolon-separated list that knows no quoting (PATHEXT): the item begins
 * at item and has *len units, possibly none. Returns where the next item begins, or null
 * after the last one. */
const WCHAR *next_list_item(const WCHAR *item, size_t *len);

/* unixname.cpp */
WCHAR *get_dos_filename(const WCHAR *unix_file);
WCHAR *get_parent_dir(const WCHAR *path);
/* "\\?\unix/...": a Unix name opened as it stands, in which a backslash is an ordinary
 * character of a file name and only '/' separates. */
BOOL is_unix_space_name(const WCHAR *name);

/* messages.cpp */
void output(const WCHAR *message);
[[noreturn]] void fatal_string(int which);
[[noreturn]] void fatal_string_error(int which, DWORD error_code, const WCHAR *filename);
[[noreturn]] void fatal_error(const WCHAR *msg, DWORD error_code, const WCHAR *filename);
[[noreturn]] void usage(void);
/* Memory the run cannot do without: none ends it like a failed launch of name (message
 * 103, ERROR_OUTOFMEMORY). */
void check_alloc(const void *mem, const WCHAR *name);
void *alloc_or_die(size_t bytes, const WCHAR *name);
/* count wide characters on the process heap; null when there is no memory. */
WCHAR *alloc_wchars(size_t count);
WCHAR *alloc_wchars_or_die(size_t count, const WCHAR *name);

/* elvet.cpp: the second stage (the target's arguments joined into opts.sei.lpParameters,
 * the target word resolved into opts.sei.lpFile), and wmain, called by the start-up code. */
void resolve_target(const WCHAR *file, WCHAR **args, BOOL unix_mode, BOOL progid_open);
int wmain(int argc, WCHAR **argv, WCHAR **envp);

#endif
