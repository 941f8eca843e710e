/*
 * The target's own arguments joined into one parameter string that a child splitting its
 * command line by the standard Windows rules turns back into the same arguments: blanks and
 * tabs separate, double quotes group, and backslashes are special only in a run that ends
 * at a double quote.
 */
#include "elvet.h"

WCHAR *build_command_line(WCHAR **wargv)
{
    WCHAR **arg;
    WCHAR *ret, *p;
    size_t len = 1;

    /* At most two units per character, two quotes and a separator: sized once, never grown. */
    for (arg = wargv; *arg; arg++)
        len += 2 * wcslen(*arg) + 3;

    ret = alloc_wchars(len);
    if (!ret)
        return NULL;

    p = ret;
    for (arg = wargv; *arg; arg++) {
        const WCHAR *a = *arg;
        BOOL has_space = !*a || wcschr(a, ' ') || wcschr(a, '\t');
        BOOL has_quote = wcschr(a, '"') != NULL;
        int bcount = 0;

        if (has_space)
            *p++ = '"';
        if (has_space || has_quote) {
            for (; *a; a++) {
                if (*a == '\\') {
                    bcount++;
                } else if (*a == '"') {
                    /* k backslashes before a quote become 2k + 1. */
                    for (int k = 0; k <= bcount; k++)
                        *p++ = '\\';
                    bcount = 0;
                } else {
                    bcount = 0;
                }
                *p++ = *a;
            }
        } else {
            for (; *a; a++)
                *p++ = *a;
        }
        if (has_space) {
            /* A run at the end meets the closing quote: double it. */
            for (; bcount > 0; bcount--)
                *p++ = '\\';
            *p++ = '"';
        }
        *p++ = ' ';
    }
    if (p > ret)
        p--; /* the last separator */
    *p = 0;
    return ret;
}
