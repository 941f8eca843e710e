/*
 * The command line: options up to the target word, then the target's own arguments as one
 * parameter string and the target resolved to a file name.
 *
 * Options count only ahead of the target: in "elvet notepad /min" the "/min" is notepad's.
 */
#include <quor/debug.h>

#include "elvet.h"

QUOR_DEFAULT_DEBUG_CHANNEL(elvet);

struct launch_options opts;

/* The whole argument, ignoring case by the user's locale: "/wai" is not "/wait". */
BOOL is_option(const WCHAR *arg, const WCHAR *opt)
{
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, arg, -1, opt, -1) == CSTR_EQUAL;
}

/* An option with one argument: on a match *pos is left on the argument. The message shows
 * the option as the program spells it, not as it was typed. */
BOOL is_option_with_arg(WCHAR **argv, int *pos, const WCHAR *opt)
{
    if (!is_option(argv[*pos], opt))
        return FALSE;
    (*pos)++;
    if (!argv[*pos]) {
        ERR("missing argument for %s\n", debugstr_w(opt));
        usage();
    }
    return TRUE;
}

/* Every double quote goes. Called only for an argument that begins with one, so the copy
 * needs no more units than the argument has. */
WCHAR *parse_title(const WCHAR *arg)
{
    WCHAR *title = (WCHAR *)HeapAlloc(GetProcessHeap(), 0, wcslen(arg) * sizeof(WCHAR));
    WCHAR *p = title;

    if (!title)
        return NULL;
    for (; *arg; arg++)
        if (*arg != '"')
            *p++ = *arg;
    *p = 0;
    return title;
}

static void set_directory(const WCHAR *dir)
{
    size_t len = wcslen(dir);

    opts.sei.lpDirectory = dir;
    /* One pair of surrounding quotes goes; a lone quote or inner quotes stay. */
    if (len >= 2 && dir[0] == '"' && dir[len - 1] == '"') {
        WCHAR *copy = _wcsdup(dir);

        check_alloc(copy, dir);
        copy[len - 1] = 0;
        opts.sei.lpDirectory = copy + 1;
    }
}

static USHORT parse_machine(const WCHAR *arch)
{
    if (is_option(arch, u"x86"))
        return IMAGE_FILE_MACHINE_I386;
    if (is_option(arch, u"amd64"))
        return IMAGE_FILE_MACHINE_AMD64;
    if (is_option(arch, u"arm"))
        return IMAGE_FILE_MACHINE_ARMNT;
    if (is_option(arch, u"arm64"))
        return IMAGE_FILE_MACHINE_ARM64;
    usage();
}

static void set_defaults(void)
{
    static const struct launch_options zero = {};

    opts = zero;
    opts.sei.cbSize = sizeof(opts.sei);
    opts.sei.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    opts.sei.lpVerb = u"open";
    opts.sei.nShow = SW_SHOWNORMAL;
    opts.creation_flags = CREATE_NEW_CONSOLE;
    opts.cp_inherit = FALSE;
}

int parse_command_line(int argc, WCHAR **argv, const WCHAR **file, BOOL *unix_mode,
                       BOOL *progid_open)
{
    static const struct {
        const WCHAR *name;
        DWORD flag;
    } priorities[] = {
        {u"/low", IDLE_PRIORITY_CLASS},
        {u"/normal", NORMAL_PRIORITY_CLASS},
        {u"/high", HIGH_PRIORITY_CLASS},
        {u"/realtime", REALTIME_PRIORITY_CLASS},
        {u"/abovenormal", ABOVE_NORMAL_PRIORITY_CLASS},
        {u"/belownormal", BELOW_NORMAL_PRIORITY_CLASS},
        {u"/separate", CREATE_SEPARATE_WOW_VDM},
        {u"/shared", CREATE_SHARED_WOW_VDM},
    };
    int i;

    set_defaults();
    *unix_mode = FALSE;
    *progid_open = FALSE;

    for (i = 1; i < argc; i++) {
        const WCHAR *a = argv[i];
        size_t p;

        if (a[0] == '"' && !opts.title) {
            opts.title = parse_title(a);
            check_alloc(opts.title, a);
            continue;
        }
        if (a[0] != '/')
            break;
        if (a[1] == 'd' || a[1] == 'D') {
            if (a[2]) {
                set_directory(a + 2);
            } else {
                if (i + 1 == argc) {
                    ERR("you must specify a directory path for the /d option\n");
                    usage();
                }
                set_directory(argv[++i]);
            }
            continue;
        }
        if (is_option(a, u"/b")) {
            opts.creation_flags &= ~CREATE_NEW_CONSOLE;
            continue;
        }
        if (a[1] == 'i' || a[1] == 'I') {
            TRACE("/i is ignored\n");
            continue;
        }
        if (is_option(a, u"/min")) {
            opts.sei.nShow = SW_SHOWMINIMIZED;
            continue;
        }
        if (is_option(a, u"/max")) {
            opts.sei.nShow = SW_SHOWMAXIMIZED;
            continue;
        }
        for (p = 0; p < ARRAY_SIZE(priorities); p++)
            if (is_option(a, priorities[p].name))
                break;
        if (p < ARRAY_SIZE(priorities)) {
            /* Classes accumulate; none clears another. */
            opts.creation_flags |= priorities[p].flag;
            continue;
        }
        if (is_option(a, u"/w") || is_option(a, u"/wait")) {
            opts.sei.fMask |= SEE_MASK_NOCLOSEPROCESS;
            continue;
        }
        if (is_option(a, u"/?"))
            usage();
        if (is_option_with_arg(argv, &i, u"/node")) {
            TRACE("/node is ignored\n");
            continue;
        }
        if (is_option_with_arg(argv, &i, u"/affinity")) {
            TRACE("/affinity is ignored\n");
            continue;
        }
        if (is_option_with_arg(argv, &i, u"/machine")) {
            opts.machine = parse_machine(argv[i]);
            continue;
        }
        if (is_option_with_arg(argv, &i, u"/unix")) {
            *unix_mode = TRUE;
            break;
        }
        if (is_option(a, u"/exec")) {
            /* The platform's own start: no console, no priority, inherit, and wait. */
            opts.creation_flags = 0;
            opts.sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NO_CONSOLE;
            opts.cp_inherit = TRUE;
            i++;
            break;
        }
        if (is_option_with_arg(argv, &i, u"/progIDOpen")) {
            opts.sei.lpClass = argv[i];
            opts.sei.fMask |= SEE_MASK_CLASSNAME;
            *progid_open = TRUE;
            i++;
            break;
        }
        ERR("Unknown option '%s'\n", quor_dbgstr_w(a));
        usage();
    }

    if (i >= argc) {
        if (*progid_open)
            usage(); /* an identifier without a document */
        *file = u"cmd.exe";
        /* Started with an empty vector (argc 0), the list is its null entry, not past it. */
        i = argc;
    } else {
        *file = argv[i++];
    }
    return i;
}

void parse_command_line(int argc, WCHAR **argv)
{
    const WCHAR *file;
    BOOL unix_mode, progid_open;
    int i = parse_command_line(argc, argv, &file, &unix_mode, &progid_open);
    WCHAR *params = build_command_line(argv + i);

    /* The direct start measures and formats the parameters: no string, no start. */
    check_alloc(params, file);
    opts.sei.lpParameters = params;

    if ((unix_mode || progid_open) && file[0] == '/') {
        opts.sei.lpFile = get_dos_filename(file);
        if (!opts.sei.lpDirectory)
            opts.sei.lpDirectory = get_parent_dir(opts.sei.lpFile);
        /* Opened as the desktop would: the shell may show its own error dialogs. */
        opts.sei.fMask &= ~SEE_MASK_FLAG_NO_UI;
    } else {
        WCHAR *fullpath;

        opts.sei.lpFile = search_path(file, &fullpath) ? fullpath : file;
    }
}
