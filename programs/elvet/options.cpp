/*
 * The command line's first stage: the options up to the target word, and the target word.
 * What the word resolves to is decided beside the run, in elvet.cpp.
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
    WCHAR *title = alloc_wchars(wcslen(arg));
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

/* The plain one-word options: what each does to the launch record. */
enum plain_effect {
    SHOW,           /* sei.nShow = value: the last one given wins */
    ADD_FLAGS,      /* value set in creation_flags: classes accumulate, none clears another */
    CLEAR_FLAGS,    /* value cleared in creation_flags */
    ADD_MASK,       /* value set in sei.fMask */
    SHOW_USAGE,     /* the usage text */
};

/* The name is held in the row, not pointed to: the table needs no relocation at start. */
struct plain_option {
    WCHAR name[13];
    enum plain_effect effect;
    DWORD value;
};

/* In the order the loop tries them. */
static const struct plain_option plain_options[] = {
    {u"/b", CLEAR_FLAGS, CREATE_NEW_CONSOLE},
    {u"/min", SHOW, SW_SHOWMINIMIZED},
    {u"/max", SHOW, SW_SHOWMAXIMIZED},
    {u"/low", ADD_FLAGS, IDLE_PRIORITY_CLASS},
    {u"/normal", ADD_FLAGS, NORMAL_PRIORITY_CLASS},
    {u"/high", ADD_FLAGS, HIGH_PRIORITY_CLASS},
    {u"/realtime", ADD_FLAGS, REALTIME_PRIORITY_CLASS},
    {u"/abovenormal", ADD_FLAGS, ABOVE_NORMAL_PRIORITY_CLASS},
    {u"/belownormal", ADD_FLAGS, BELOW_NORMAL_PRIORITY_CLASS},
    {u"/separate", ADD_FLAGS, CREATE_SEPARATE_WOW_VDM},
    {u"/shared", ADD_FLAGS, CREATE_SHARED_WOW_VDM},
    {u"/w", ADD_MASK, SEE_MASK_NOCLOSEPROCESS},
    {u"/wait", ADD_MASK, SEE_MASK_NOCLOSEPROCESS},
    {u"/?", SHOW_USAGE, 0},
};

static const struct plain_option *find_plain_option(const WCHAR *arg)
{
    for (size_t k = 0; k < ARRAY_SIZE(plain_options); k++)
        if (is_option(arg, plain_options[k].name))
            return &plain_options[k];
    return NULL;
}

static void apply_plain_option(const struct plain_option *option)
{
    switch (option->effect) {
    case SHOW:
        opts.sei.nShow = (int)option->value;
        break;
    case ADD_FLAGS:
        opts.creation_flags |= option->value;
        break;
    case CLEAR_FLAGS:
        opts.creation_flags &= ~option->value;
        break;
    case ADD_MASK:
        opts.sei.fMask |= option->value;
        break;
    case SHOW_USAGE:
        usage();
    }
}

/* The tests of single characters (a quoted title, a target, "/d...", "/i...") come before
 * every whole word. "/b" can be tried after "/i..." with no change: its second character
 * is not "i". The whole words are disjoint, so only the single-character tests' place
 * decides anything. */
int parse_command_line(int argc, WCHAR **argv, const WCHAR **file, BOOL *unix_mode,
                       BOOL *progid_open)
{
    int i;

    set_defaults();
    *unix_mode = FALSE;
    *progid_open = FALSE;

    for (i = 1; i < argc; i++) {
        const WCHAR *a = argv[i];
        const struct plain_option *plain;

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
        if (a[1] == 'i' || a[1] == 'I') {
            TRACE("/i is ignored\n");
            continue;
        }
        if ((plain = find_plain_option(a))) {
            apply_plain_option(plain);
            continue;
        }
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
