/*
 * Windows codes for Unix errors (core/errors.cpp).
 */
#ifndef QUOR_CORE_ERRORS_H
#define QUOR_CORE_ERRORS_H

#include <windows.h>

namespace host {

/* The Windows code for an errno value (ENOENT 2, ENOTDIR 3, EACCES 5, ENOMEM 8, ...). */
DWORD error_from_errno(int err);

} // namespace host

#endif /* QUOR_CORE_ERRORS_H */
