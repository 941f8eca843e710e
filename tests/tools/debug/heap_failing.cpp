/*
 * The heap calls for dbgdemo-heapfail: the process heap as usual, except that no block
 * can ever grow. Linked in place of the host layer's heap, it shows what the option table
 * does when it cannot grow.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>

HANDLE GetProcessHeap(void) { return reinterpret_cast<HANDLE>(1); }

LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes)
{
    return (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
}

LPVOID HeapReAlloc(HANDLE, DWORD, LPVOID, SIZE_T) { return nullptr; }

BOOL HeapFree(HANDLE, DWORD, LPVOID mem)
{
    free(mem);
    return TRUE;
}

WCHAR *_wcsdup(const WCHAR *s)
{
    size_t len = 0;
    while (s[len])
        len++;
    WCHAR *copy = static_cast<WCHAR *>(malloc((len + 1) * sizeof(WCHAR)));
    if (copy)
        memcpy(copy, s, (len + 1) * sizeof(WCHAR));
    return copy;
}

char *_strdup(const char *s) { return strdup(s); }
