/*
 * How errors travel inside the host layer, and the Windows codes for Unix errors
 * (core/errors.cpp).
 *
 * The convention, for every folder of the layer:
 *  - An internal function that can fail returns what went wrong as a value: the Windows
 *    code (a DWORD, ERROR_SUCCESS when nothing did, the value in an out-parameter), or a
 *    result<T> below. It never calls SetLastError, and never hands errno up: a Unix error
 *    becomes its Windows code where it arises (error_from_errno).
 *  - The exported call sets the last error once, at its boundary: in its own body, or in
 *    one boundary helper that it calls as its last step.
 *  - HOST_GUARD (core/guard.h) is the backstop, not a channel: it turns an exception that
 *    escapes (std::bad_alloc) into the call's failure with ERROR_NOT_ENOUGH_MEMORY. So an
 *    exported call does everything that may throw before anything it cannot undo.
 */
#ifndef QUOR_CORE_ERRORS_H
#define QUOR_CORE_ERRORS_H

#include <windows.h>

#include <utility>

namespace host {

/* The Windows code for an errno value (ENOENT 2, ENOTDIR 3, EACCES 5, ENOMEM 8, ...). */
DWORD error_from_errno(int err);

/* What went wrong, for building a failed result: return host::failure{ERROR_...}. */
struct failure {
    DWORD code;
};

/* The value of an internal call, or the Windows code of why there is none. */
template <class T> struct result {
    result(T v) : value(std::move(v)), code(ERROR_SUCCESS) {}
    result(failure f) : value(), code(f.code) {}
    explicit operator bool() const { return code == ERROR_SUCCESS; }

    T value;
    DWORD code;
};

} // namespace host

#endif /* QUOR_CORE_ERRORS_H */
