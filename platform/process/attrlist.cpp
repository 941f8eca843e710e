/*
 * Processor-thread attribute lists: InitializeProcThreadAttributeList,
 * UpdateProcThreadAttribute, DeleteProcThreadAttributeList, and the reader that
 * CreateProcessW uses.
 *
 * The list lives in the caller's buffer: a header and a fixed array of entries, sized by
 * the count given at initialisation (the size query reports exactly that). As in Windows,
 * an entry points at the caller's value, which must stay valid until the start.
 * Only PROC_THREAD_ATTRIBUTE_MACHINE_TYPE means anything on this host; other attributes
 * are refused with ERROR_NOT_SUPPORTED rather than silently dropped.
 */
#include "core/guard.h"

#include <windows.h>

#include <quor/debug.h>

#include <cstring>

QUOR_DEFAULT_DEBUG_CHANNEL(process);

struct _PROC_THREAD_ATTRIBUTE_LIST {
    DWORD magic;
    DWORD capacity;
    DWORD used;
    DWORD reserved;
    struct entry {
        DWORD_PTR attribute;
        void *value;
        SIZE_T size;
    } entries[1];
};

namespace {

const DWORD list_magic = 0x4c525451; /* "QTRL" */

SIZE_T list_size(DWORD count)
{
    return offsetof(_PROC_THREAD_ATTRIBUTE_LIST, entries) +
           sizeof(_PROC_THREAD_ATTRIBUTE_LIST::entry) * (count ? count : 1);
}

bool valid(LPPROC_THREAD_ATTRIBUTE_LIST list)
{
    return list && list->magic == list_magic && list->used <= list->capacity;
}

} // namespace

BOOL WINAPI InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count,
                                       DWORD flags, SIZE_T *size) try
{
    HOST_TRACE("%p %u %#x %p\n", static_cast<void *>(list), count, flags, static_cast<void *>(size));
    if (!size || flags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    /* A count no real list needs would only overflow the size computation. */
    if (count > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SIZE_T need = list_size(count);
    if (!list || *size < need) {
        *size = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memset(static_cast<void *>(list), 0, need);
    list->magic = list_magic;
    list->capacity = count;
    list->used = 0;
    *size = need;
    return TRUE;
} HOST_GUARD(FALSE)

BOOL WINAPI UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags,
                               DWORD_PTR attr, void *value, SIZE_T size, void *prev_value,
                               SIZE_T *return_size) try
{
    HOST_TRACE("%p %#x %#lx %p %zu\n", static_cast<void *>(list), flags,
          static_cast<unsigned long>(attr), value, static_cast<size_t>(size));
    (void)prev_value;
    (void)return_size;
    if (!valid(list) || flags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (attr != PROC_THREAD_ATTRIBUTE_MACHINE_TYPE) {
        FIXME("attribute %#lx is not supported\n", static_cast<unsigned long>(attr));
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!value || size != sizeof(WORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (DWORD i = 0; i < list->used; ++i)
        if (list->entries[i].attribute == attr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    if (list->used >= list->capacity) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    list->entries[list->used++] = {attr, value, size};
    return TRUE;
} HOST_GUARD(FALSE)

/* Allocates nothing and cannot fail: no guard to close. */
void WINAPI DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list)
{
    HOST_TRACE("%p\n", static_cast<void *>(list));
    if (valid(list)) {
        list->magic = 0;
        list->used = 0;
    }
}

namespace host {

/* The machine type of a list for CreateProcessW; FALSE for a list that was never set up. */
bool attribute_machine(LPPROC_THREAD_ATTRIBUTE_LIST list, WORD *machine, bool *present)
{
    *present = false;
    if (!valid(list))
        return false;
    for (DWORD i = 0; i < list->used; ++i)
        if (list->entries[i].attribute == PROC_THREAD_ATTRIBUTE_MACHINE_TYPE) {
            memcpy(machine, list->entries[i].value, sizeof(WORD));
            *present = true;
        }
    return true;
}

} // namespace host
