/*
 * The runtime library's _strdup, in a file of its own so that a program may bring its own
 * allocation calls (the heap-failure demo does) and still link the wide-string routines.
 */
#include <windows.h>

#include <cstring>

char *_strdup(const char *s)
{
    return s ? strdup(s) : nullptr;
}
