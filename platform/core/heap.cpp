/*
 * kernel32 heap: GetProcessHeap, HeapAlloc, HeapReAlloc, HeapFree; and the runtime
 * library's copy _wcsdup (_strdup lives with the other text routines).
 *
 * There is one heap, the C library's; GetProcessHeap hands out a fixed handle for it and
 * the heap calls refuse any other (ERROR_INVALID_HANDLE), as Windows refuses a destroyed
 * heap. Blocks are malloc blocks, so _wcsdup and _strdup copies are released with free
 * like those of the Windows runtime library.
 *
 * HEAP_ZERO_MEMORY on HeapReAlloc must zero exactly what lies beyond the block's old size,
 * and malloc does not remember the size that was asked for. So every block keeps the slack
 * between the requested size and malloc_usable_size zeroed: a grown block then only needs
 * zeroing from the old usable size on.
 *
 * Like Windows, the heap calls do not set the last error when memory runs out. Nothing
 * here is traced: the debug runtime allocates its option table through these calls.
 */
#include "core/guard.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

char process_heap_tag;

HANDLE const process_heap = &process_heap_tag;

bool is_process_heap(HANDLE heap) { return heap == process_heap; }

/* Zeroes the bytes of a block past the first `from` (up to what malloc gave). */
void zero_tail(void *mem, SIZE_T from)
{
    SIZE_T usable = malloc_usable_size(mem);
    if (usable > from)
        memset(static_cast<char *>(mem) + from, 0, usable - from);
}

} // namespace

HANDLE GetProcessHeap(void) try {
    return process_heap;
} HOST_GUARD(HANDLE(nullptr))

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) try {
    if (!is_process_heap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    /* Windows returns a valid block for 0 bytes. */
    void *mem = malloc(bytes ? bytes : 1);
    if (!mem)
        return nullptr;
    zero_tail(mem, (flags & HEAP_ZERO_MEMORY) ? 0 : bytes);
    return mem;
} HOST_GUARD(LPVOID(nullptr))

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes) try {
    if (!is_process_heap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!mem) {
        /* Windows fails a reallocation of nothing. */
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SIZE_T old_usable = malloc_usable_size(mem);
    void *grown = realloc(mem, bytes ? bytes : 1);
    if (!grown)
        return nullptr; /* the old block stays as it was */
    /* Past the old usable size realloc may leave anything; below it the slack is zero. */
    if (flags & HEAP_ZERO_MEMORY)
        zero_tail(grown, old_usable < bytes ? old_usable : bytes);
    zero_tail(grown, bytes);
    return grown;
} HOST_GUARD(LPVOID(nullptr))

BOOL HeapFree(HANDLE heap, DWORD, LPVOID mem) try {
    if (!is_process_heap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    free(mem);
    return TRUE;
} HOST_GUARD(FALSE)

WCHAR *_wcsdup(const WCHAR *s) try {
    if (!s)
        return nullptr;
    size_t len = 0;
    while (s[len])
        ++len;
    WCHAR *copy = static_cast<WCHAR *>(malloc((len + 1) * sizeof(WCHAR)));
    if (copy)
        memcpy(copy, s, (len + 1) * sizeof(WCHAR));
    return copy;
} HOST_GUARD((WCHAR *)nullptr)
