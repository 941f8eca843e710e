/*
 * The trace and the error guard of every exported call of the layer.
 */
#ifndef QUOR_CORE_GUARD_H
#define QUOR_CORE_GUARD_H

#include <windows.h>

/* A host-layer trace: the class is tested before anything else, so that a trace that is
 * off costs no argument evaluation even on a channel's first statement (the wide-string
 * helpers probe memory with a system call, and every call of the layer traces). */
#define HOST_TRACE(...)                                                                    \
    do {                                                                                   \
        if (__QUOR_IS_DEBUG_ON(TRACE, __quor_dbch___default))                              \
            TRACE(__VA_ARGS__);                                                            \
    } while (0)

/* The error policy at the boundary: no exception leaves an exported call of the layer.
 * Every exported function's body is a function-try-block closed by HOST_GUARD with the
 * value the call returns on failure:
 *
 *     BOOL WINAPI CreateProcessW(...) try {
 *         ...
 *     } HOST_GUARD(FALSE)
 *
 * An exception (in practice std::bad_alloc from a string or vector) becomes that failure
 * with ERROR_NOT_ENOUGH_MEMORY as the last error; HOST_GUARD_CODE names another code for
 * a call that documents one (ERROR_OUTOFMEMORY). It is the backstop, not the way errors
 * travel (core/errors.h): inside the layer only a failed allocation throws, every owned
 * resource is held by an owner (unique_fd) so that the throw leaks nothing, and a call
 * allocates before it does anything it cannot undo. */
#define HOST_GUARD(failure) HOST_GUARD_CODE(failure, ERROR_NOT_ENOUGH_MEMORY)
#define HOST_GUARD_CODE(failure, code)                                                     \
    catch (...) { return host::guard_failure(failure, code); }
/* For a call that returns nothing: only the last error tells. */
#define HOST_GUARD_VOID                                                                    \
    catch (...) { SetLastError(ERROR_NOT_ENOUGH_MEMORY); }

namespace host {

template <class T> inline T guard_failure(T failure, DWORD code)
{
    SetLastError(code);
    return failure;
}

} // namespace host

#endif /* QUOR_CORE_GUARD_H */
